#include "system/security_center_win.h"

#include <string>

#include "config/os_flags.h"
#include "system/com_objects_win.h"

namespace vrq {

const wchar_t kSecurityCenterNamespace[] = L"\\\\.\\root\\SecurityCenter";

namespace {

InstanceGuid FromGuid(const GUID& guid) {
  InstanceGuid fields = {guid.Data1, guid.Data2, guid.Data3, {}};
  for (int i = 0; i < 8; ++i) fields.data4[i] = guid.Data4[i];
  return fields;
}

// WMI acts only for callers that let it impersonate them; a process that never set its COM
// security gets "identify" on its proxies. CoSetProxyBlanket is not in Windows 95's ole32 (this
// code runs on XP and later, but the program must still load there), so it is looked up. Its
// failure (an object that is no proxy) leaves the call to answer for itself.
void LetServicesImpersonate(IWbemServices* services) {
  using SetProxyBlanket = HRESULT(WINAPI*)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD,
                                           RPC_AUTH_IDENTITY_HANDLE, DWORD);
  const HMODULE ole32 = GetModuleHandleA("ole32.dll");
  const auto set_blanket = ole32 ? reinterpret_cast<SetProxyBlanket>(reinterpret_cast<void*>(
                                       GetProcAddress(ole32, "CoSetProxyBlanket")))
                                 : nullptr;
  if (set_blanket)
    set_blanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
}

}  // namespace

HRESULT DeleteAntiVirusInstance(IWbemServices* services, const InstanceGuid& instance) {
  const std::string path = AntiVirusProductPath(instance);
  const std::wstring wide(path.begin(), path.end());  // ASCII only
  const ScopedBstr object_path(wide.c_str());
  if (!object_path) return E_OUTOFMEMORY;
  return services->DeleteInstance(object_path.get(), 0, nullptr, nullptr);
}

HRESULT RemoveAntiVirusInstanceThrough(IWbemLocator* locator, const InstanceGuid& instance) {
  const ScopedBstr name_space(kSecurityCenterNamespace);
  if (!name_space) return E_OUTOFMEMORY;
  ComObject<IWbemServices> services;
  const HRESULT connected = locator->ConnectServer(name_space.get(), nullptr, nullptr, nullptr, 0,
                                                   nullptr, nullptr, services.out());
  if (FAILED(connected)) return connected;
  if (!services) return E_POINTER;
  LetServicesImpersonate(services.get());
  return DeleteAntiVirusInstance(services.get(), instance);
}

HRESULT RemoveSecurityCenterProduct(uint32_t os_flags, const GUID* instance) {
  if (!TestOsFlag(os_flags, kOsWinXpOrLater)) return S_FALSE;
  const ScopedComInit com;
  // A thread in the multithreaded apartment refuses the single-threaded one, but COM works there.
  if (FAILED(com.result()) && com.result() != RPC_E_CHANGED_MODE) return com.result();
  ComObject<IWbemLocator> locator;
  const HRESULT created =
      CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                       IID_IWbemLocator, locator.out_void());
  if (FAILED(created)) return created;
  return RemoveAntiVirusInstanceThrough(locator.get(),
                                        instance ? FromGuid(*instance) : kOwnAntiVirusInstance);
}

}  // namespace vrq
