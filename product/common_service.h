// The product's common service library (vrqCmnS.dll): the frame of a Windows service. The
// service program gives its name and callbacks; the library registers it with the service
// control manager, reports its state and hands it the stop requests.
#pragma once

#ifdef VRQ_COMMON_SERVICE_BUILD
#define VRQ_COMMON_SERVICE_API __declspec(dllexport)
#else
#define VRQ_COMMON_SERVICE_API __declspec(dllimport)
#endif

extern "C" {

// Blocks for the service's lifetime; the service is stopped when it returns.
typedef void(__cdecl* SvcRunCallback)(void);
// Asks the service to stop; called on the control handler's thread, never the run callback's.
typedef void(__cdecl* SvcStopCallback)(void);
// Prepares the service before it runs; false ends it before it starts.
typedef int(__cdecl* SvcStartCallback)(void);
// Told of every other control the service receives.
typedef void(__cdecl* SvcOtherControlCallback)(void);

// Runs the service named `name` in this process: start, then run until it returns. `stop`
// serves the stop control, `shutdown_stop` the system's shutdown. Returns 0 once the service
// has ended, or the Windows error when the process was not started as a service (1063) or
// this Windows has no service control manager (120).
VRQ_COMMON_SERVICE_API int __cdecl svcServiceStart(const char* name, SvcRunCallback run,
                                                   SvcStopCallback stop,
                                                   SvcStopCallback shutdown_stop,
                                                   SvcStartCallback start,
                                                   SvcOtherControlCallback other_control);
}
