// vrqCmnS.dll: the service frame of the product's services. Registration with the service
// control manager, the control handler and the state reports live here; the service program
// supplies what it does through callbacks. The service functions are looked up at run time:
// Windows 95 has none to import, and the library is installed there too.
#define VRQ_COMMON_SERVICE_BUILD
#include "product/common_service.h"

#include <windows.h>

namespace {

typedef BOOL(WINAPI* StartDispatcherFunction)(const SERVICE_TABLE_ENTRYA*);
typedef SERVICE_STATUS_HANDLE(WINAPI* RegisterHandlerFunction)(const char*, LPHANDLER_FUNCTION);
typedef BOOL(WINAPI* SetStatusFunction)(SERVICE_STATUS_HANDLE, SERVICE_STATUS*);

// One service per process: the dispatcher's entry points take no context.
struct ServiceFrame {
  char name[257];
  SvcRunCallback run;
  SvcStopCallback stop;
  SvcStopCallback shutdown_stop;
  SvcStartCallback start;
  SvcOtherControlCallback other_control;
  RegisterHandlerFunction register_handler;
  SetStatusFunction set_status;
  SERVICE_STATUS_HANDLE status_handle;
  SERVICE_STATUS status;
  DWORD check_point;
  CRITICAL_SECTION lock;  // the handler's thread and the service's thread both report
};
ServiceFrame g_frame;

// Pending states promise the manager progress within the hint; the others need none.
void Report(DWORD state, DWORD exit_code, DWORD wait_hint) {
  EnterCriticalSection(&g_frame.lock);
  SERVICE_STATUS& s = g_frame.status;
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  s.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  s.dwWin32ExitCode = exit_code;
  s.dwServiceSpecificExitCode = 0;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  s.dwCheckPoint = pending ? ++g_frame.check_point : 0;
  s.dwWaitHint = pending ? wait_hint : 0;
  g_frame.set_status(g_frame.status_handle, &s);
  LeaveCriticalSection(&g_frame.lock);
}

void ReportAgain() {
  EnterCriticalSection(&g_frame.lock);
  g_frame.set_status(g_frame.status_handle, &g_frame.status);
  LeaveCriticalSection(&g_frame.lock);
}

bool IsRunning() {
  EnterCriticalSection(&g_frame.lock);
  const bool running = g_frame.status.dwCurrentState == SERVICE_RUNNING;
  LeaveCriticalSection(&g_frame.lock);
  return running;
}

void WINAPI Control(DWORD code) {
  switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // A second stop while the first is under way changes nothing.
      if (!IsRunning()) {
        ReportAgain();
        return;
      }
      Report(SERVICE_STOP_PENDING, NO_ERROR, 10000);
      if (code == SERVICE_CONTROL_STOP)
        g_frame.stop();
      else
        g_frame.shutdown_stop();
      return;
    case SERVICE_CONTROL_INTERROGATE:
      ReportAgain();
      return;
    default:
      g_frame.other_control();
      ReportAgain();
      return;
  }
}

void WINAPI ServiceMain(DWORD, char**) {
  g_frame.status_handle = g_frame.register_handler(g_frame.name, Control);
  if (!g_frame.status_handle) return;
  Report(SERVICE_START_PENDING, NO_ERROR, 5000);
  if (!g_frame.start()) {
    Report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 0);
    return;
  }
  Report(SERVICE_RUNNING, NO_ERROR, 0);
  g_frame.run();
  Report(SERVICE_STOPPED, NO_ERROR, 0);
}

}  // namespace

extern "C" int __cdecl svcServiceStart(const char* name, SvcRunCallback run, SvcStopCallback stop,
                                       SvcStopCallback shutdown_stop, SvcStartCallback start,
                                       SvcOtherControlCallback other_control) {
  if (!name || !run || !stop || !shutdown_stop || !start || !other_control)
    return ERROR_INVALID_PARAMETER;
  if (lstrlenA(name) >= (int)sizeof g_frame.name) return ERROR_INVALID_NAME;
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  if (!advapi) advapi = LoadLibraryA("advapi32.dll");  // kept for the process's lifetime
  if (!advapi) return (int)GetLastError();
  StartDispatcherFunction start_dispatcher =
      (StartDispatcherFunction)(void*)GetProcAddress(advapi, "StartServiceCtrlDispatcherA");
  g_frame.register_handler =
      (RegisterHandlerFunction)(void*)GetProcAddress(advapi, "RegisterServiceCtrlHandlerA");
  g_frame.set_status = (SetStatusFunction)(void*)GetProcAddress(advapi, "SetServiceStatus");
  if (!start_dispatcher || !g_frame.register_handler || !g_frame.set_status)
    return ERROR_CALL_NOT_IMPLEMENTED;
  lstrcpyA(g_frame.name, name);
  g_frame.run = run;
  g_frame.stop = stop;
  g_frame.shutdown_stop = shutdown_stop;
  g_frame.start = start;
  g_frame.other_control = other_control;
  InitializeCriticalSection(&g_frame.lock);
  const SERVICE_TABLE_ENTRYA table[] = {{g_frame.name, ServiceMain}, {NULL, NULL}};
  const int result = start_dispatcher(table) ? 0 : (int)GetLastError();
  DeleteCriticalSection(&g_frame.lock);
  return result;
}
