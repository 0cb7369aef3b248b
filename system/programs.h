// Running other programs and restarting Windows.
#pragma once

#include <windows.h>

#include <string>

#include "engine/run_state.h"

namespace vrq {

// Starts `command_line` with the engine's environment and current folder, inheriting its
// handles; with `wait`, returns only when the new process's main thread has ended. Logs
// "Executing:" and "Executed:" with the command line, or "ERROR:Not executed:%s, code:0x%08X";
// false when the program could not be started.
bool ExecuteProgram(SetupLog& log, const std::string& command_line, bool wait);

// The system calls that restart Windows. Windows 95 and NT 4 lack the newer ones, so they are
// looked up when needed; a null entry is one this system does not have.
struct ShutdownCalls {
  using Initiate = BOOL(WINAPI*)(LPSTR machine, LPSTR message, DWORD timeout, BOOL force,
                                 BOOL reboot);
  using InitiateEx = BOOL(WINAPI*)(LPSTR machine, LPSTR message, DWORD timeout, BOOL force,
                                   BOOL reboot, DWORD reason);
  using ExitWindows = BOOL(WINAPI*)(UINT flags, DWORD reason);
  Initiate initiate = nullptr;       // InitiateSystemShutdownA
  InitiateEx initiate_ex = nullptr;  // InitiateSystemShutdownExA
  ExitWindows exit_windows = nullptr;
};

// Planned, application, installation: the reason Windows 2000 and later record.
constexpr DWORD kShutdownReasonInstallation = 0x80040002;

// Logs "Restart windows" and restarts Windows now, without forcing programs closed: with the
// shutdown privilege enabled on the NT family (and disabled again afterwards), through the
// shutdown call of this Windows' generation and with message 2818 in the run language; Windows
// 95/98/Me, or a system that lacks the call, get ExitWindowsEx.
void RestartWindows(const SGW32P& state);

// The same through the given calls: how tests see what would be asked of Windows without
// restarting the machine they run on.
void RestartWindowsThrough(const SGW32P& state, const ShutdownCalls& calls);

}  // namespace vrq
