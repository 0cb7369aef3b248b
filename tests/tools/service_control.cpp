// Installs, starts, stops and deletes a service through the service manager's own calls (Wine's
// "sc" is not dependable in scripts). Start and stop wait, up to 20 s, for the service to be
// running or stopped, and print the state reached and how long it took. Query prints one line:
// NAME, its start type, its state, its display name and its program.
//   service_control.exe install NAME "BINARY_PATH [ARGUMENTS]" | start NAME | stop NAME |
//                       delete NAME | query NAME
// Exits 0 on success, else with the Windows error (1053 when the state did not come in time).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "system/handles.h"

namespace {

using vrq::ScopedServiceHandle;

int Fail(const char* what, const char* name, DWORD error) {
  std::fprintf(stderr, "service_control: %s %s failed (error %lu)\n", what, name,
               static_cast<unsigned long>(error));
  return static_cast<int>(error);
}

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
  }
}

// Waits until the service leaves its pending states; 0 when it reached `wanted`.
int WaitFor(SC_HANDLE service, const char* name, DWORD wanted, DWORD started) {
  SERVICE_STATUS status = {};
  for (;;) {
    if (!QueryServiceStatus(service, &status)) return Fail("querying", name, GetLastError());
    const DWORD elapsed = GetTickCount() - started;
    if (status.dwCurrentState == wanted) {
      std::printf("%s %s after %lu ms\n", name, StateName(wanted),
                  static_cast<unsigned long>(elapsed));
      std::fflush(stdout);
      return 0;
    }
    const bool pending = status.dwCurrentState == SERVICE_START_PENDING ||
                         status.dwCurrentState == SERVICE_STOP_PENDING ||
                         (wanted == SERVICE_RUNNING && status.dwCurrentState == SERVICE_STOPPED &&
                          elapsed < 1000);  // the manager may not have begun the start yet
    if (!pending || elapsed >= 20000) {
      std::fprintf(stderr, "service_control: %s is %s after %lu ms, not %s (exit code %lu)\n",
                   name, StateName(status.dwCurrentState), static_cast<unsigned long>(elapsed),
                   StateName(wanted), static_cast<unsigned long>(status.dwWin32ExitCode));
      if (status.dwWin32ExitCode != 0 && status.dwWin32ExitCode != ERROR_SERVICE_SPECIFIC_ERROR)
        return static_cast<int>(status.dwWin32ExitCode);
      return ERROR_SERVICE_REQUEST_TIMEOUT;
    }
    Sleep(20);
  }
}

const char* StartTypeName(DWORD type) {
  switch (type) {
    case SERVICE_BOOT_START: return "BOOT_START";
    case SERVICE_SYSTEM_START: return "SYSTEM_START";
    case SERVICE_AUTO_START: return "AUTO_START";
    case SERVICE_DEMAND_START: return "DEMAND_START";
    case SERVICE_DISABLED: return "DISABLED";
    default: return "UNKNOWN";
  }
}

int Query(SC_HANDLE service, const char* name) {
  SERVICE_STATUS status = {};
  if (!QueryServiceStatus(service, &status)) return Fail("querying", name, GetLastError());
  DWORD needed = 0;
  QueryServiceConfigA(service, nullptr, 0, &needed);
  std::string buffer(needed + 1, '\0');
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(&buffer[0]);
  if (!QueryServiceConfigA(service, config, needed, &needed))
    return Fail("reading the configuration of", name, GetLastError());
  std::printf("%s\t%s\t%s\t%s\t%s\n", name, StartTypeName(config->dwStartType),
              StateName(status.dwCurrentState), config->lpDisplayName ? config->lpDisplayName : "",
              config->lpBinaryPathName ? config->lpBinaryPathName : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool install = argc == 4 && std::strcmp(argv[1], "install") == 0;
  if (!install && argc != 3) {
    std::fprintf(stderr,
                 "usage: service_control install NAME \"BINARY [ARGUMENTS]\" | start NAME | "
                 "stop NAME | delete NAME | query NAME\n");
    return ERROR_INVALID_PARAMETER;
  }
  const std::string command = argv[1];
  const char* name = argv[2];
  ScopedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return Fail("opening the service manager for", name, GetLastError());

  if (install) {
    ScopedServiceHandle service(CreateServiceA(manager.get(), name, name, SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                         SERVICE_ERROR_NORMAL, argv[3], nullptr, nullptr, nullptr,
                                         nullptr, nullptr));
    if (!service) return Fail("installing", name, GetLastError());
    std::printf("%s installed\n", name);
    return 0;
  }
  ScopedServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS));
  if (!service) return Fail("opening", name, GetLastError());
  const DWORD started = GetTickCount();
  if (command == "query") return Query(service.get(), name);
  if (command == "start") {
    if (!StartServiceA(service.get(), 0, nullptr)) return Fail("starting", name, GetLastError());
    return WaitFor(service.get(), name, SERVICE_RUNNING, started);
  }
  if (command == "stop") {
    SERVICE_STATUS status = {};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
      return Fail("stopping", name, GetLastError());
    return WaitFor(service.get(), name, SERVICE_STOPPED, started);
  }
  if (command == "delete") {
    if (!DeleteService(service.get())) return Fail("deleting", name, GetLastError());
    std::printf("%s deleted\n", name);
    return 0;
  }
  std::fprintf(stderr, "service_control: unknown command %s\n", command.c_str());
  return ERROR_INVALID_PARAMETER;
}
