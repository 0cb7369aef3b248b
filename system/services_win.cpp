// Whether a service is there or running, and removing it.
#include <windows.h>

#include "config/os_flags.h"
#include "system/registry_values.h"
#include "system/service_calls_win.h"
#include "system/service_texts.h"
#include "system/services.h"

namespace vrq {

bool ServiceExists(uint32_t os_flags, const std::string& name) {
  if (!TestOsFlag(os_flags, kOsNt))
    return KeyOrValueExists(HKEY_LOCAL_MACHINE, kRunServicesKey, name.c_str());
  ServiceManagerLibrary library;
  if (library.error()) return false;
  const ServiceCalls& calls = library.calls();
  ServiceHandle manager(calls, calls.open_manager(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  ServiceHandle service(calls,
                        calls.open_service(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
  return static_cast<bool>(service);
}

bool ServiceRunning(uint32_t os_flags, const std::string& name) {
  if (!TestOsFlag(os_flags, kOsNt)) return false;
  ServiceManagerLibrary library;
  if (library.error()) return false;
  const ServiceCalls& calls = library.calls();
  ServiceHandle manager(calls, calls.open_manager(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  ServiceHandle service(calls,
                        calls.open_service(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
  SERVICE_STATUS status{};
  return service && calls.query_status(service.get(), &status) &&
         status.dwCurrentState == SERVICE_RUNNING;
}

namespace {

DWORD DeleteInstalledService(const std::string& name) {
  ServiceManagerLibrary library;
  if (library.error()) return library.error();
  const ServiceCalls& calls = library.calls();
  ServiceHandle manager(calls, calls.open_manager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return GetLastError();
  ServiceHandle service(calls, calls.open_service(manager.get(), name.c_str(), DELETE));
  if (!service) return GetLastError();
  if (!calls.delete_service(service.get())) return GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

uint32_t UninstallService(SetupLog& log, uint32_t os_flags, const std::string& name) {
  DWORD error = ERROR_SUCCESS;
  if (!TestOsFlag(os_flags, kOsNt))
    error = DeleteRegValue(log, HKEY_LOCAL_MACHINE, kRunServicesKey, name.c_str());
  else if (ServiceExists(os_flags, name))
    error = DeleteInstalledService(name);
  if (error != ERROR_SUCCESS) {
    log.Log(lvl::min, cat::system, "Service %s NOT uninstalled, error code: 0x%08X", name.c_str(),
            static_cast<unsigned>(error));
    return error;
  }
  log.Log(lvl::vrb, cat::system, "Service %s uninstalled", name.c_str());
  return 0;
}

}  // namespace vrq
