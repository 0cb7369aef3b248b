// The engine's services: installing, starting, stopping and removing them. The NT family has the
// service manager; Windows 95/98/Me start the engine's services from the RunServices key
// (kRunServicesKey) instead, where starting and stopping do nothing. (Windows only.)
#pragma once

#include <cstdint>
#include <string>

#include "config/setup_log.h"

namespace vrq {

// How long the engine waits for a service to change its state. A service that keeps promising
// progress, or keeps reporting that it stops, would otherwise hold the engine for ever; tests
// shorten the bounds.
struct ServiceWaitLimits {
  uint32_t start_ms = 120000;  // on top of the rule of the service's own wait hints
  uint32_t stop_ms = 60000;
};

// Between two looks at a service that is stopping.
constexpr uint32_t kStopPollMs = 125;
// A starting service is looked at a tenth of its wait hint later, within these bounds.
constexpr uint32_t kStartPollMinMs = 1000;
constexpr uint32_t kStartPollMaxMs = 10000;

// NT: the service can be opened to read its configuration (false also when the service manager
// cannot be opened). Windows 95/98/Me: its RunServices value exists.
bool ServiceExists(uint32_t os_flags, const std::string& name);

// NT: the service's state is SERVICE_RUNNING. Always false elsewhere.
bool ServiceRunning(uint32_t os_flags, const std::string& name);

// Installs a service that is not installed yet: SERVICE_ERROR_NORMAL, its own process
// (interactive when no account is given), the program path quoted (QuotedServiceCommand), the
// ";"-separated dependencies, the account qualified with the computer name and granted
// "SeServiceLogonRight" first (the grant's result is logged; installation goes on either way),
// and the description as the "Description" value of its key. A service already installed is left
// as it is and reported installed, unless it is marked for deletion
// (ERROR_SERVICE_MARKED_FOR_DELETE). Windows 95/98/Me: the RunServices value name = program.
// 0 or the error, logged as "Service %s installed" or "Service %s NOT installed, ...".
// `description`, `dependencies`, `account` and `password` may be null.
uint32_t InstallService(SetupLog& log, uint32_t os_flags, const std::string& name,
                        const std::string& display_name, const char* description,
                        const std::string& program, const char* dependencies, const char* account,
                        const char* password, uint32_t start_type);

// The same with no account, started at boot (SERVICE_AUTO_START).
uint32_t InstallAutoStartService(SetupLog& log, uint32_t os_flags, const std::string& name,
                                 const std::string& display_name, const char* description,
                                 const std::string& program, const char* dependencies);

// NT: starts the service and waits while it is starting: each look a tenth of its wait hint
// later (kStartPollMinMs to kStartPollMaxMs), giving up when its check point has not advanced
// for longer than its wait hint or after limits.start_ms in all. 0 once it runs; otherwise the
// error of the failing call (a running service: ERROR_SERVICE_ALREADY_RUNNING), else the
// service's exit code, else ERROR_SERVICE_REQUEST_TIMEOUT when it is still starting or
// ERROR_SERVICE_NOT_ACTIVE when it stopped. Logged. 0 at once elsewhere.
uint32_t StartServiceAndWait(SetupLog& log, uint32_t os_flags, const std::string& name,
                             const ServiceWaitLimits& limits = ServiceWaitLimits());

// NT: asks the service to stop and waits while it is stopping, looking every kStopPollMs, at
// most limits.stop_ms: a service still stopping then gives ERROR_SERVICE_REQUEST_TIMEOUT. 0 or
// the error of the failing call (a stopped service: ERROR_SERVICE_NOT_ACTIVE). Logged. 0 at once
// elsewhere.
uint32_t StopServiceAndWait(SetupLog& log, uint32_t os_flags, const std::string& name,
                            const ServiceWaitLimits& limits = ServiceWaitLimits());

// NT: deletes an installed service (the manager removes it once the last handle to it is closed).
// Windows 95/98/Me: deletes its RunServices value. 0 also when there was none, or the error,
// logged as "Service %s uninstalled" or "Service %s NOT uninstalled, ...".
uint32_t UninstallService(SetupLog& log, uint32_t os_flags, const std::string& name);

}  // namespace vrq
