#include "service/run_request_win.h"

#include "service/program_location_win.h"
#include "service/start_in_session_win.h"
#include "signature/file_signature.h"
#include "system/handles.h"

namespace vrq {
namespace {

constexpr DWORD kStartFlags = CREATE_SUSPENDED | DETACHED_PROCESS;
constexpr WORD kShowDefault = 10;
constexpr uint32_t kNoExitCode = 0xFFFFFFFF;

void AllowForeground(DWORD process_id) {
  typedef BOOL(WINAPI * AllowFunction)(DWORD);
  ScopedLibrary user("User32.dll");
  AllowFunction allow =
      user.get() ? reinterpret_cast<AllowFunction>(
                       reinterpret_cast<void*>(GetProcAddress(user.get(), "AllowSetForegroundWindow")))
                 : nullptr;
  if (allow) allow(process_id);
}

}  // namespace

bool VerifySetupSignature(const std::string& path) { return VerifyFileSignatureReduced(path); }

std::string ServiceAccountName() {
  char name[257] = {};
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) ? std::string(name) : std::string();
}

RequestOutcome RunRequest(const PipeRequest& request, HANDLE stop_event) {
  // Built first so that what is checked is what the program gets: a cut can make a switch.
  const std::string command_line = BuildSetupCommandLine(request.arguments, ServiceAccountName());
  if (FindRefusedSwitch(command_line)) return {kPipeFailed, ERROR_ACCESS_DENIED};
  if (!IsBelowServiceFolder(request.program)) return {kPipeFailed, ERROR_ACCESS_DENIED};

  // Nobody may change or replace the file between its check and its start.
  ScopedHandle held(CreateFileA(request.program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!held || !VerifySetupSignature(request.program)) return {kPipeFailed, 0};

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.wShowWindow = kShowDefault;
  PROCESS_INFORMATION process = {};
  DWORD error = 0;
  if (!StartInSession(request.program, command_line, kStartFlags, startup, request.session,
                      &process, &error))
    return {kPipeFailed, error};
  held.reset();
  ScopedHandle process_handle(process.hProcess), thread_handle(process.hThread);

  AllowForeground(process.dwProcessId);
  if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
    // A program that never starts would hold the request until the service stops.
    const DWORD resume_error = GetLastError();
    TerminateProcess(process.hProcess, resume_error);
    return {kPipeFailed, resume_error};
  }
  const HANDLE waits[] = {process.hProcess, stop_event};
  const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (waited == WAIT_OBJECT_0 + 1) return {kPipeServiceStopping, kNoExitCode};
  if (waited != WAIT_OBJECT_0) return {kPipeFailed, GetLastError()};
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.hProcess, &exit_code)) return {kPipeFailed, GetLastError()};
  return {kPipeProgramEnded, exit_code};
}

}  // namespace vrq
