// The product's instance taken out of the Security Center. Wine has no root\SecurityCenter, so
// the real call can only show that it fails cleanly; what is connected to and deleted is shown
// through a recording stand-in of the WMI locator and services.
#include "system/security_center_win.h"

#include <windows.h>
#include <wbemcli.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "config/os_flags.h"

namespace vrq {
namespace {

constexpr uint32_t kXp = kOsNt | kOsWinXpOrLater;

// WMI's status codes as HRESULTs (their enumeration is unsigned).
constexpr HRESULT kInvalidNamespace = static_cast<HRESULT>(WBEM_E_INVALID_NAMESPACE);
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(WBEM_E_ACCESS_DENIED);
constexpr HRESULT kNotFound = static_cast<HRESULT>(WBEM_E_NOT_FOUND);
constexpr HRESULT kNotSupported = static_cast<HRESULT>(WBEM_E_NOT_SUPPORTED);

// A BSTR's text, checked to be a real BSTR: its stored length is that of its text.
std::wstring BstrText(const BSTR text) {
  if (!text) return L"(null)";
  EXPECT_EQ(SysStringLen(text), wcslen(text));
  return text;
}

// Counts its references so that a test can see every one given back.
template <class Interface>
class Counted : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == __uuidof(Interface)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  ULONG references = 1;  // the test's own
};

class RecordingServices : public Counted<IWbemServices> {
 public:
  HRESULT delete_result = S_OK;
  int deletes = 0;
  std::wstring deleted_path;
  LONG flags = -1;
  IWbemContext* context = reinterpret_cast<IWbemContext*>(1);
  IWbemCallResult** call_result = reinterpret_cast<IWbemCallResult**>(1);

  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR path, LONG lFlags, IWbemContext* pCtx,
                                           IWbemCallResult** ppCallResult) override {
    ++deletes;
    deleted_path = BstrText(path);
    flags = lFlags;
    context = pCtx;
    call_result = ppCallResult;
    return delete_result;
  }

  // Nothing else may be asked of it.
  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                          IWbemCallResult**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                                      IWbemCallResult**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*,
                                           IWbemObjectSink*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                     IWbemCallResult**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemObjectSink*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*,
                                        IWbemCallResult**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                            IEnumWbemClassObject**) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*,
                                                 IWbemObjectSink*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                        IWbemCallResult**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                             IWbemObjectSink*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                IWbemObjectSink*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*,
                                               IEnumWbemClassObject**) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*,
                                                    IWbemObjectSink*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                      IEnumWbemClassObject**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                           IWbemObjectSink*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                  IEnumWbemClassObject**) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG,
                                                       IWbemContext*,
                                                       IWbemObjectSink*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*,
                                       IWbemClassObject*, IWbemClassObject**,
                                       IWbemCallResult**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                            IWbemClassObject*, IWbemObjectSink*) override {
    return Unexpected();
  }

 private:
  static HRESULT Unexpected() {
    ADD_FAILURE() << "a call other than DeleteInstance";
    return kNotSupported;
  }
};

class RecordingLocator : public Counted<IWbemLocator> {
 public:
  explicit RecordingLocator(RecordingServices* services) : services_(services) {}
  HRESULT connect_result = S_OK;
  bool hands_out_nothing = false;  // succeeds without services
  int connects = 0;
  std::wstring name_space, user = L"(unset)", password = L"(unset)", locale = L"(unset)",
                           authority = L"(unset)";
  LONG security_flags = -1;
  IWbemContext* context = reinterpret_cast<IWbemContext*>(1);

  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource, const BSTR strUser,
                                          const BSTR strPassword, const BSTR strLocale,
                                          LONG lSecurityFlags, const BSTR strAuthority,
                                          IWbemContext* pCtx,
                                          IWbemServices** ppNamespace) override {
    ++connects;
    name_space = BstrText(strNetworkResource);
    user = BstrText(strUser);
    password = BstrText(strPassword);
    locale = BstrText(strLocale);
    authority = BstrText(strAuthority);
    security_flags = lSecurityFlags;
    context = pCtx;
    if (FAILED(connect_result) || hands_out_nothing) {
      *ppNamespace = nullptr;
      return connect_result;
    }
    services_->AddRef();
    *ppNamespace = services_;
    return connect_result;
  }

 private:
  RecordingServices* services_;
};

const InstanceGuid kOther = {
    0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};

TEST(SecurityCenterWithStandInWmi, ConnectsAsTheCallerAndDeletesTheNamedInstance) {
  RecordingServices services;
  RecordingLocator locator(&services);
  EXPECT_EQ(RemoveAntiVirusInstanceThrough(&locator, kOther), S_OK);
  EXPECT_EQ(locator.connects, 1);
  EXPECT_EQ(locator.name_space, L"\\\\.\\root\\SecurityCenter");
  // The caller's own credentials, the default locale and authority.
  EXPECT_EQ(locator.user, L"(null)");
  EXPECT_EQ(locator.password, L"(null)");
  EXPECT_EQ(locator.locale, L"(null)");
  EXPECT_EQ(locator.authority, L"(null)");
  EXPECT_EQ(locator.security_flags, 0);
  EXPECT_EQ(locator.context, nullptr);
  EXPECT_EQ(services.deletes, 1);
  EXPECT_EQ(services.deleted_path,
            L"AntiVirusProduct.instanceGuid=\"{01234567-89AB-CDEF-1032-547698BADCFE}\"");
  EXPECT_EQ(services.flags, 0);
  EXPECT_EQ(services.context, nullptr);
  EXPECT_EQ(services.call_result, nullptr);
  // Every reference handed out was given back.
  EXPECT_EQ(services.references, 1u);
  EXPECT_EQ(locator.references, 1u);
}

TEST(SecurityCenterWithStandInWmi, TheFailingStepsHresultIsTheResult) {
  const struct {
    const char* what;
    HRESULT connect, remove, result;
    int deletes;
    bool no_services = false;
  } kCases[] = {
      {"no such namespace", kInvalidNamespace, S_OK, kInvalidNamespace, 0},
      {"access denied on connecting", kAccessDenied, S_OK, kAccessDenied, 0},
      {"connected without services", S_OK, S_OK, E_POINTER, 0, true},
      {"no such instance", S_OK, kNotFound, kNotFound, 1},
      {"access denied on deleting", S_OK, kAccessDenied, kAccessDenied, 1},
  };
  for (const auto& c : kCases) {
    RecordingServices services;
    RecordingLocator locator(&services);
    locator.connect_result = c.connect;
    locator.hands_out_nothing = c.no_services;
    services.delete_result = c.remove;
    EXPECT_EQ(RemoveAntiVirusInstanceThrough(&locator, kOwnAntiVirusInstance), c.result)
        << c.what;
    EXPECT_EQ(services.deletes, c.deletes) << c.what;
    EXPECT_EQ(services.references, 1u) << c.what;
  }
}

TEST(SecurityCenterWithStandInWmi, DeletingTakesThePathOfTheGivenGuid) {
  RecordingServices services;
  EXPECT_EQ(DeleteAntiVirusInstance(&services, kOwnAntiVirusInstance), S_OK);
  EXPECT_EQ(services.deleted_path,
            L"AntiVirusProduct.instanceGuid=\"{6B2E1F7A-4C83-4D5E-9A17-3F0C8D2B5E41}\"");
}

// Under Wine: the locator is real, the namespace is not there.
TEST(SecurityCenter, WithoutTheNamespaceTheRealCallFailsWithoutHarm) {
  const GUID other = {
      0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
  for (const GUID* instance : {static_cast<const GUID*>(nullptr), &other}) {
    const HRESULT result = RemoveSecurityCenterProduct(kXp, instance);
    EXPECT_TRUE(FAILED(result)) << std::hex << result;
    // Its own COM initialisation was undone: the thread can start afresh.
    const HRESULT init = CoInitialize(nullptr);
    EXPECT_EQ(init, S_OK) << std::hex << init;
    if (SUCCEEDED(init)) CoUninitialize();
  }
}

// A caller's thread in the multithreaded apartment: COM is usable there, so the call goes on
// to WMI and fails as it does elsewhere, not with the apartment's refusal.
TEST(SecurityCenter, AThreadInTheMultithreadedApartmentStillReachesWmi) {
  const HRESULT elsewhere = RemoveSecurityCenterProduct(kXp, nullptr);
  HRESULT in_mta = S_OK;
  std::thread([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    in_mta = RemoveSecurityCenterProduct(kXp, nullptr);
    CoUninitialize();
  }).join();
  EXPECT_NE(in_mta, RPC_E_CHANGED_MODE);
  EXPECT_EQ(in_mta, elsewhere) << std::hex << in_mta;
}

TEST(SecurityCenter, SystemsBeforeXpAreLeftAloneWithSFalse) {
  for (uint32_t os : {kOsWin9x | kOsWin95, kOsWin9x | kOsWinMe, kOsNt | kOsNt4,
                      kOsNt | kOsWin2000})
    EXPECT_EQ(RemoveSecurityCenterProduct(os, nullptr), S_FALSE) << std::hex << os;
}

}  // namespace
}  // namespace vrq
