// Starting and stopping a service and waiting for it, within bounds.
#include <windows.h>

#include <algorithm>

#include "config/os_flags.h"
#include "system/service_calls_win.h"
#include "system/services.h"

namespace vrq {
namespace {

DWORD StartPollMs(DWORD wait_hint) {
  return std::min<DWORD>(std::max<DWORD>(wait_hint / 10, kStartPollMinMs), kStartPollMaxMs);
}

// Why a service that was started does not run, when no call failed.
DWORD NotRunningError(const SERVICE_STATUS& status) {
  if (status.dwWin32ExitCode != ERROR_SUCCESS) return status.dwWin32ExitCode;
  return status.dwCurrentState == SERVICE_STOPPED ? ERROR_SERVICE_NOT_ACTIVE
                                                  : ERROR_SERVICE_REQUEST_TIMEOUT;
}

DWORD StartAndWait(const ServiceCalls& calls, const std::string& name,
                   const ServiceWaitLimits& limits) {
  ServiceHandle manager(calls, calls.open_manager(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return GetLastError();
  ServiceHandle service(
      calls, calls.open_service(manager.get(), name.c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
  if (!service) return GetLastError();
  if (!calls.start_service(service.get(), 0, nullptr)) return GetLastError();
  SERVICE_STATUS status{};
  if (!calls.query_status(service.get(), &status)) return GetLastError();

  const DWORD started = GetTickCount();
  DWORD progress_at = started;
  DWORD check_point = status.dwCheckPoint;
  while (status.dwCurrentState == SERVICE_START_PENDING) {
    const DWORD elapsed = GetTickCount() - started;
    if (elapsed >= limits.start_ms) break;
    Sleep(std::min<DWORD>(StartPollMs(status.dwWaitHint), limits.start_ms - elapsed));
    if (!calls.query_status(service.get(), &status)) return GetLastError();
    if (status.dwCheckPoint > check_point) {
      check_point = status.dwCheckPoint;
      progress_at = GetTickCount();
    } else if (GetTickCount() - progress_at > status.dwWaitHint) {
      break;
    }
  }
  return status.dwCurrentState == SERVICE_RUNNING ? ERROR_SUCCESS : NotRunningError(status);
}

}  // namespace

uint32_t StartServiceAndWait(SetupLog& log, uint32_t os_flags, const std::string& name,
                             const ServiceWaitLimits& limits) {
  if (!TestOsFlag(os_flags, kOsNt)) return 0;
  log.Log(lvl::vrb, cat::system, "Starting service %s", name.c_str());
  ServiceManagerLibrary library;
  const DWORD error =
      library.error() ? library.error() : StartAndWait(library.calls(), name, limits);
  log.Log(lvl::vrb, cat::system, "Service %s started, errcode: 0x%08X", name.c_str(),
          static_cast<unsigned>(error));
  return error;
}

namespace {

DWORD Failed(SetupLog& log, const char* call) {
  const DWORD error = GetLastError();
  log.Log(lvl::min, cat::system, "%s, errcode: 0x%08X", call, static_cast<unsigned>(error));
  return error;
}

DWORD StopAndWait(SetupLog& log, const ServiceCalls& calls, const std::string& name,
                  const ServiceWaitLimits& limits) {
  log.Log(lvl::min, cat::system, "OpenSCManager");
  ServiceHandle manager(calls, calls.open_manager(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return Failed(log, "OpenSCManager");
  log.Log(lvl::min, cat::system, "OpenService");
  ServiceHandle service(
      calls, calls.open_service(manager.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) return Failed(log, "OpenService");
  log.Log(lvl::min, cat::system, "ControlService");
  SERVICE_STATUS status{};
  if (!calls.control_service(service.get(), SERVICE_CONTROL_STOP, &status))
    return Failed(log, "ControlService");

  const DWORD started = GetTickCount();
  while (calls.query_status(service.get(), &status) &&
         status.dwCurrentState == SERVICE_STOP_PENDING) {
    if (GetTickCount() - started >= limits.stop_ms) {
      log.Log(lvl::min, cat::system, "Service %s still stopping after %u ms", name.c_str(),
              static_cast<unsigned>(limits.stop_ms));
      return ERROR_SERVICE_REQUEST_TIMEOUT;
    }
    log.Log(lvl::min, cat::system, "QueryServiceStatus");
    Sleep(kStopPollMs);
  }
  return ERROR_SUCCESS;
}

}  // namespace

uint32_t StopServiceAndWait(SetupLog& log, uint32_t os_flags, const std::string& name,
                            const ServiceWaitLimits& limits) {
  if (!TestOsFlag(os_flags, kOsNt)) return 0;
  log.Log(lvl::vrb, cat::system, "Stopping service %s", name.c_str());
  try {
    ServiceManagerLibrary library;
    const DWORD error =
        library.error() ? library.error() : StopAndWait(log, library.calls(), name, limits);
    log.Log(lvl::vrb, cat::system, "Service %s stopped, errcode: 0x%08X", name.c_str(),
            static_cast<unsigned>(error));
    return error;
  } catch (...) {
    log.Log(lvl::vrb, cat::system, "Catch while stopping service %s, errcode: 0x%08X", name.c_str(),
            static_cast<unsigned>(GetLastError()));
    throw;
  }
}

}  // namespace vrq
