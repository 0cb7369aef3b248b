#include "system/programs.h"

#include "system/handles.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace vrq {
namespace {

// Enables a privilege of the process for as long as it lives, then disables it again.
class ScopedPrivilege {
 public:
  explicit ScopedPrivilege(const char* name) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw))
      return;
    token_.reset(raw);
    if (!LookupPrivilegeValueA(nullptr, name, &luid_)) {
      token_.reset();
      return;
    }
    Adjust(SE_PRIVILEGE_ENABLED);
  }
  ScopedPrivilege(const ScopedPrivilege&) = delete;
  ScopedPrivilege& operator=(const ScopedPrivilege&) = delete;
  ~ScopedPrivilege() { Adjust(0); }

 private:
  void Adjust(DWORD attributes) {
    if (!token_) return;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = luid_;
    privileges.Privileges[0].Attributes = attributes;
    // An account without the right keeps it disabled; Windows then refuses the restart itself.
    AdjustTokenPrivileges(token_.get(), FALSE, &privileges, 0, nullptr, nullptr);
  }

  ScopedHandle token_;
  LUID luid_{};
};

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

}  // namespace

bool ExecuteProgram(SetupLog& log, const std::string& command_line, bool wait) {
  log.LogJoined(lvl::vrb, cat::system, "Executing:", command_line);
  std::string writable = command_line;  // CreateProcessA may write into its command line
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(nullptr, &writable[0], nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &startup, &started)) {
    log.Log(lvl::min, cat::system, "ERROR:Not executed:%s, code:0x%08X", command_line.c_str(),
            static_cast<unsigned>(GetLastError()));
    return false;
  }
  ScopedHandle process(started.hProcess);
  ScopedHandle thread(started.hThread);
  if (wait) WaitForSingleObject(thread.get(), INFINITE);
  log.LogJoined(lvl::vrb, cat::system, "Executed:", command_line);
  return true;
}

void RestartWindows(const SGW32P& state) {
  ShutdownCalls calls;
  ScopedLibrary advapi("advapi32.dll");
  calls.initiate = Lookup<ShutdownCalls::Initiate>(advapi.get(), "InitiateSystemShutdownA");
  calls.initiate_ex = Lookup<ShutdownCalls::InitiateEx>(advapi.get(), "InitiateSystemShutdownExA");
  calls.exit_windows = ExitWindowsEx;
  RestartWindowsThrough(state, calls);
}

void RestartWindowsThrough(const SGW32P& state, const ShutdownCalls& calls) {
  state.log().Log(lvl::vrb, cat::system, "Restart windows");
  const uint32_t os = state.m_osFlags;
  if (!TestOsFlag(os, kOsNt)) {
    calls.exit_windows(EWX_REBOOT, 0);
    return;
  }
  ScopedPrivilege shutdown("SeShutdownPrivilege");
  std::string message = LoadRunString(IDS_RESTART_MESSAGE, state.m_wLanguage);
  if (TestOsFlag(os, kOsNt4) && calls.initiate)
    calls.initiate(nullptr, &message[0], 0, FALSE, TRUE);
  else if (!TestOsFlag(os, kOsNt4) && calls.initiate_ex)
    calls.initiate_ex(nullptr, &message[0], 0, FALSE, TRUE, kShutdownReasonInstallation);
  else
    calls.exit_windows(EWX_REBOOT, 0);
}

}  // namespace vrq
