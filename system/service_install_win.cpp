// Installing a service: in the service manager, or as a RunServices entry on Windows 95/98/Me.
#include <windows.h>

#include "config/os_flags.h"
#include "system/account_rights.h"
#include "system/registry_values.h"
#include "system/service_calls_win.h"
#include "system/service_texts.h"
#include "system/services.h"

namespace vrq {
namespace {

const char kServiceLogonRight[] = "SeServiceLogonRight";

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

void GrantLogonRight(SetupLog& log, uint32_t os_flags, const std::string& account,
                     const std::string& service) {
  const uint32_t error = SetAccountRight(os_flags, account, kServiceLogonRight, true);
  if (error == 0)
    log.Log(lvl::dbg, cat::system,
            "User '%s' has been granted SeServiceLogonRight for service '%s'", account.c_str(),
            service.c_str());
  else
    log.Log(lvl::min, cat::system,
            "User '%s' couldn't be granted SeServiceLogonRight for service '%s', error code: "
            "0x%08X",
            account.c_str(), service.c_str(), static_cast<unsigned>(error));
}

DWORD InstallInManager(SetupLog& log, uint32_t os_flags, const std::string& name,
                       const std::string& display_name, const char* description,
                       const std::string& program, const char* dependencies, const char* account,
                       const char* password, uint32_t start_type) {
  ServiceManagerLibrary library;
  if (library.error()) return library.error();
  const ServiceCalls& calls = library.calls();
  ServiceHandle manager(calls, calls.open_manager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return GetLastError();

  const bool has_account = account && *account;
  const std::string full_account =
      has_account ? QualifiedServiceAccount(account, ComputerName()) : std::string();
  const bool installed = ServiceExists(os_flags, name);
  // An installed service's account has had its right since it was installed.
  if (has_account && !installed) GrantLogonRight(log, os_flags, full_account, name);

  const std::string dependency_list = dependencies ? ServiceDependencyList(dependencies) : "";
  const DWORD type = has_account ? SERVICE_WIN32_OWN_PROCESS
                                 : SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
  const std::string command = QuotedServiceCommand(program);
  // Also for an installed service: the manager then refuses and changes nothing, and its answer
  // tells one that is there (ERROR_SERVICE_EXISTS) from one that is being deleted
  // (ERROR_SERVICE_MARKED_FOR_DELETE), which can be neither used nor replaced until its last
  // handle is closed.
  ServiceHandle service(
      calls, calls.create_service(
                 manager.get(), name.c_str(), display_name.c_str(), SERVICE_ALL_ACCESS, type,
                 start_type, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                 dependencies ? dependency_list.c_str() : nullptr,
                 has_account ? full_account.c_str() : nullptr, has_account ? password : nullptr));
  if (!service) {
    const DWORD error = GetLastError();
    return error == ERROR_SERVICE_EXISTS ? ERROR_SUCCESS : error;
  }
  // It went away between the two looks: a new service after all.
  if (has_account && installed) GrantLogonRight(log, os_flags, full_account, name);
  if (description)
    return SetRegString(log, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\" + name,
                        "Description", description, true);
  return ERROR_SUCCESS;
}

}  // namespace

uint32_t InstallService(SetupLog& log, uint32_t os_flags, const std::string& name,
                        const std::string& display_name, const char* description,
                        const std::string& program, const char* dependencies, const char* account,
                        const char* password, uint32_t start_type) {
  const DWORD error =
      TestOsFlag(os_flags, kOsNt)
          ? InstallInManager(log, os_flags, name, display_name, description, program, dependencies,
                             account, password, start_type)
          : SetRegString(log, HKEY_LOCAL_MACHINE, kRunServicesKey, name.c_str(), program, false);
  if (error != ERROR_SUCCESS) {
    log.Log(lvl::min, cat::system, "Service %s NOT installed, error code: 0x%08X", name.c_str(),
            static_cast<unsigned>(error));
    return error;
  }
  log.Log(lvl::vrb, cat::system, "Service %s installed", name.c_str());
  return 0;
}

uint32_t InstallAutoStartService(SetupLog& log, uint32_t os_flags, const std::string& name,
                                 const std::string& display_name, const char* description,
                                 const std::string& program, const char* dependencies) {
  return InstallService(log, os_flags, name, display_name, description, program, dependencies,
                        nullptr, nullptr, SERVICE_AUTO_START);
}

}  // namespace vrq
