// A service that never finishes changing its state, for tests of how long the engine waits:
//   stubborn_service.exe NAME never-stops    runs, and on a stop request reports STOP_PENDING
//                                             for ever (with advancing check points)
//   stubborn_service.exe NAME never-starts   reports START_PENDING for ever, its check point
//                                             advancing every half second
//   stubborn_service.exe NAME stalls         reports START_PENDING once, with a wait hint of 1.5 s,
//                                             and then nothing
// NAME is the service's name. The test ends the process by its id afterwards.
#include <windows.h>

#include <cstring>

namespace {

char g_name[257];
bool g_never_starts = false;
bool g_stalls = false;
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
SERVICE_STATUS g_status;
CRITICAL_SECTION g_lock;

void Report(DWORD state, DWORD wait_hint) {
  EnterCriticalSection(&g_lock);
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  g_status.dwWin32ExitCode = NO_ERROR;
  ++g_status.dwCheckPoint;
  g_status.dwWaitHint = wait_hint;
  SetServiceStatus(g_status_handle, &g_status);
  LeaveCriticalSection(&g_lock);
}

void WINAPI Control(DWORD code) {
  if (code == SERVICE_CONTROL_STOP) Report(SERVICE_STOP_PENDING, 2000);
}

void WINAPI ServiceMain(DWORD, char**) {
  g_status_handle = RegisterServiceCtrlHandlerA(g_name, Control);
  if (!g_status_handle) return;
  if (g_stalls)
    Report(SERVICE_START_PENDING, 1500);
  else if (!g_never_starts)
    Report(SERVICE_RUNNING, 0);
  for (;;) {
    if (g_never_starts) Report(SERVICE_START_PENDING, 2000);
    Sleep(500);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strlen(argv[1]) >= sizeof g_name) return ERROR_INVALID_PARAMETER;
  std::strcpy(g_name, argv[1]);
  g_never_starts = std::strcmp(argv[2], "never-starts") == 0;
  g_stalls = std::strcmp(argv[2], "stalls") == 0;
  InitializeCriticalSection(&g_lock);
  const SERVICE_TABLE_ENTRYA table[] = {{g_name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherA(table) ? 0 : static_cast<int>(GetLastError());
}
