#include "service/run_request_win.h"

#include "service/program_location_win.h"
#include "service/request_pause_win.h"
#include "service/start_in_session_win.h"
#include "signature/file_signature.h"
#include "system/handle_stream_win.h"
#include "system/handles.h"

namespace vrq {
namespace {

constexpr DWORD kStartFlags = CREATE_SUSPENDED | DETACHED_PROCESS;
constexpr WORD kShowDefault = 10;
constexpr uint32_t kNoExitCode = 0xFFFFFFFF;
// A process ended before it ran: the time its end may take before the request answers anyway.
constexpr DWORD kTerminateWaitMs = 5000;

void AllowForeground(DWORD process_id) {
  typedef BOOL(WINAPI * AllowFunction)(DWORD);
  ScopedLibrary user("User32.dll");
  AllowFunction allow =
      user.get() ? reinterpret_cast<AllowFunction>(
                       reinterpret_cast<void*>(GetProcAddress(user.get(), "AllowSetForegroundWindow")))
                 : nullptr;
  if (allow) allow(process_id);
}

RequestOutcome EndUnstarted(HANDLE process, DWORD error) {
  TerminateProcess(process, error);
  WaitForSingleObject(process, kTerminateWaitMs);
  return {kPipeFailed, error};
}

}  // namespace

bool VerifySetupSignature(HANDLE file) {
  HandleStream stream(file);
  return VerifyFileSignatureReduced(stream);
}

RequestOutcome RunRequest(const PipeRequest& request, HANDLE stop_event) {
  // Built first so that what is checked is what the program gets: a cut can make a switch.
  const std::string command_line = BuildSetupCommandLine(request.arguments);
  if (FindRefusedSwitch(command_line)) return {kPipeFailed, ERROR_ACCESS_DENIED};

  // From here to the start nobody may change, replace or move the file or its folders.
  HeldProgram program;
  DWORD refusal = 0;
  if (!program.Hold(request.program, &refusal)) return {kPipeFailed, refusal};
  if (!VerifySetupSignature(program.file())) return {kPipeFailed, 0};
  PauseBetweenCheckAndStart();

  // The system starts the program by its path: that path must reach the checked file when the
  // process is made and still when it is about to run.
  if (!program.PathReachesHeldFile()) return {kPipeFailed, ERROR_ACCESS_DENIED};
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.wShowWindow = kShowDefault;
  PROCESS_INFORMATION process = {};
  AccessGrant grant;  // taken back on every way out, once the program has ended or on the stop
  DWORD error = 0;
  if (!StartInSession(program.path(), command_line, kStartFlags, startup, request.session,
                      &process, &grant, &error))
    return {kPipeFailed, error};
  ScopedHandle process_handle(process.hProcess), thread_handle(process.hThread);
  if (!program.PathReachesHeldFile()) return EndUnstarted(process.hProcess, ERROR_ACCESS_DENIED);
  program.ReleaseFile();

  AllowForeground(process.dwProcessId);
  if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
    // A program that never starts would hold the request until the service stops.
    return EndUnstarted(process.hProcess, GetLastError());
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
