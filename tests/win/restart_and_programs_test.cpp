// The end of a run that needs Windows restarted, and starting other programs: the restart
// question against a scripted interface, the restart through stand-ins for the system's calls
// (the machine the tests run on is never restarted), programs started for real.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/restart_question.h"
#include "engine/run_state.h"
#include "system/programs.h"
#include "tests/hooks/scripted_user_interface.h"
#include "tests/native/temp_folder.h"
#include "tests/win/wine_machine.h"

namespace vrq {
namespace {

using test::SystemFolder;

using test::PathExists;
using test::TempFolder;

// Entry texts in log order, so a whole log can be compared with one vector.
std::vector<std::string> LogLines(const SetupLog& log) {
  std::vector<std::string> lines;
  for (const LogEntry& entry : log.entries()) lines.push_back(entry.text);
  return lines;
}

// Matches on text alone, whatever the level or category.
bool Logged(const SetupLog& log, const std::string& text) {
  for (const LogEntry& entry : log.entries())
    if (entry.text == text) return true;
  return false;
}

// One row: the state flags set before ConfirmRestart, the button the scripted interface answers,
// then whether a box must appear and what m_bRebootAllowed must be afterwards.
struct QuestionCase {
  const char* name;
  bool need, allowed, ask;
  int answer;
  bool asked, allowed_after;
};

TEST(ConfirmRestart, AsksWhenItMayRestartAndOnlyYesOrAFailedBoxKeepsTheRestart) {
  // Once the box is shown, only kIdYes or kAnswerNone keep the restart; with asking off the
  // restart stays allowed and no box appears, and when a restart is not needed or not allowed
  // nothing is asked.
  const QuestionCase kCases[] = {
      {"yes", true, true, true, kIdYes, true, true},
      {"no", true, true, true, kIdNo, true, false},
      {"closed", true, true, true, kIdCancel, true, false},
      {"ok is not consent", true, true, true, kIdOk, true, false},
      {"box not shown", true, true, true, kAnswerNone, true, true},
      {"without asking", true, true, false, kIdNo, false, true},
      {"not allowed", true, false, true, kIdYes, false, false},
      {"not needed", false, true, true, kIdNo, false, true},
  };
  for (const QuestionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SetupLog log;
    SGW32P state(log);
    state.m_bNeedReboot = c.need;
    state.m_bRebootAllowed = c.allowed;
    state.m_bAskForReboot = c.ask;
    // An arbitrary owner handle, checked to reach the box unchanged.
    state.m_hwndParent = 0x1234;
    ScriptedUserInterface ui({c.answer});
    // The interface is set globally for this one call and cleared right after, so nothing later
    // reaches this object once it has gone out of scope.
    SetUserInterface(&ui);
    const bool restart = ConfirmRestart(state);
    SetUserInterface(nullptr);

    // The result is the need flag and the allowed flag after the question, both together.
    EXPECT_EQ(restart, c.need && c.allowed_after);
    EXPECT_EQ(state.m_bRebootAllowed, c.allowed_after);
    ASSERT_EQ(ui.shown().size(), c.asked ? 1u : 0u);
    if (c.asked) {
      const MessageBoxRequest& box = ui.shown()[0];
      EXPECT_EQ(box.text, "Do you want to restart Windows?");
      EXPECT_EQ(box.caption, "Ravix! Antivirus");
      EXPECT_EQ(box.style, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
      EXPECT_EQ(box.owner, 0x1234u);
    }
  }
}

// What the stand-ins for the system's calls were asked, and whether the process held the
// shutdown privilege enabled while they were.
struct ShutdownRecord {
  std::string call;
  bool machine_null = false;
  std::string message;
  DWORD timeout = 99;
  BOOL force = 99, reboot = 99;
  DWORD reason = 0;
  UINT flags = 0;
  bool privilege_enabled = false;
};
// Filled by FakeInitiate, FakeInitiateEx and FakeExitWindows, in call order; cleared before each
// case.
std::vector<ShutdownRecord> g_calls;

// Reads the process token and reports whether SeShutdownPrivilege is present and enabled; a failed
// lookup, or a privilege list larger than the 4096-byte buffer, gives false.
bool ShutdownPrivilegeEnabled() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  LUID luid{};
  bool enabled = false;
  std::vector<BYTE> buffer(4096);
  DWORD size = 0;
  if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &luid) &&
      GetTokenInformation(raw, TokenPrivileges, buffer.data(), static_cast<DWORD>(buffer.size()),
                          &size)) {
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
      // LUID has no equality operator, so both halves are compared.
      if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart)
        enabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  CloseHandle(raw);
  return enabled;
}

// Each fake records its arguments and the privilege state at the moment it is called, then reports
// success without shutting anything down.
BOOL WINAPI FakeInitiate(LPSTR machine, LPSTR message, DWORD timeout, BOOL force, BOOL reboot) {
  g_calls.push_back({"InitiateSystemShutdownA", machine == nullptr, message ? message : "",
                     timeout, force, reboot, 0, 0, ShutdownPrivilegeEnabled()});
  return TRUE;
}

BOOL WINAPI FakeInitiateEx(LPSTR machine, LPSTR message, DWORD timeout, BOOL force, BOOL reboot,
                           DWORD reason) {
  g_calls.push_back({"InitiateSystemShutdownExA", machine == nullptr, message ? message : "",
                     timeout, force, reboot, reason, 0, ShutdownPrivilegeEnabled()});
  return TRUE;
}

BOOL WINAPI FakeExitWindows(UINT flags, DWORD reason) {
  ShutdownRecord record;
  record.call = "ExitWindowsEx";
  record.flags = flags;
  record.reason = reason;
  record.privilege_enabled = ShutdownPrivilegeEnabled();
  g_calls.push_back(record);
  return TRUE;
}

struct RestartCase {
  const char* name;
  uint32_t os;
  bool has_initiate, has_initiate_ex;
  const char* expected_call;
};

TEST(RestartWindows, TakesTheCallOfThisWindowsWithThePrivilegeEnabledOnlyMeanwhile) {
  const RestartCase kCases[] = {
      {"Windows 98", kOsWin9x | kOsWin98, true, true, "ExitWindowsEx"},
      {"NT 4", kOsNt | kOsNt4, true, false, "InitiateSystemShutdownA"},
      {"NT 4 without the call", kOsNt | kOsNt4, false, false, "ExitWindowsEx"},
      {"Windows 2000", kOsNt | kOsWin2000, true, true, "InitiateSystemShutdownExA"},
      {"XP without the call", kOsNt | kOsWinXpOrLater, true, false, "ExitWindowsEx"},
  };
  // Precondition: the privilege starts disabled, so finding it enabled during a call shows that
  // the restart code turned it on.
  ASSERT_FALSE(ShutdownPrivilegeEnabled()) << "the test process starts with it enabled";
  for (const RestartCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SetupLog log;
    SGW32P state(log);
    state.m_osFlags = c.os;
    ShutdownCalls calls;
    calls.initiate = c.has_initiate ? FakeInitiate : nullptr;
    calls.initiate_ex = c.has_initiate_ex ? FakeInitiateEx : nullptr;
    calls.exit_windows = FakeExitWindows;
    g_calls.clear();
    // Takes the calls from the given table instead of the system, so this machine is never
    // restarted.
    RestartWindowsThrough(state, calls);

    // "Restart windows" is the only line logged, whichever call was taken.
    EXPECT_EQ(LogLines(log), std::vector<std::string>{"Restart windows"});
    ASSERT_EQ(g_calls.size(), 1u);
    const ShutdownRecord& call = g_calls[0];
    EXPECT_EQ(call.call, c.expected_call);
    const bool nt = (c.os & kOsNt) != 0;
    // The privilege is enabled during the call on NT kinds only, and disabled again afterwards in
    // every case.
    EXPECT_EQ(call.privilege_enabled, nt);
    EXPECT_FALSE(ShutdownPrivilegeEnabled());
    // ExitWindowsEx takes only flags, so the remaining checks are for the two Initiate calls.
    if (call.call == "ExitWindowsEx") {
      EXPECT_EQ(call.flags, static_cast<UINT>(EWX_REBOOT));
      continue;
    }
    EXPECT_TRUE(call.machine_null);
    EXPECT_EQ(call.message, "Ravix! Setup requires Windows to be restarted.");
    EXPECT_EQ(call.timeout, 0u);
    EXPECT_FALSE(call.force);
    EXPECT_TRUE(call.reboot);
    if (call.call == "InitiateSystemShutdownExA") {
      EXPECT_EQ(call.reason, 0x80040002u);
    }
  }
}

TEST(ExecuteProgram, WaitsForTheProgramAndLogsWhatItStarted) {
  TempFolder scratch;
  const std::string written = scratch.File("written.txt");
  // The echo is redirected into a file, so the file existing right after the call shows that the
  // wait happened.
  const std::string command =
      "\"" + SystemFolder() + "\\cmd.exe\" /c echo done> \"" + written + "\"";
  SetupLog log;
  // With true the call waits for the program to end before returning.
  ASSERT_TRUE(ExecuteProgram(log, command, true));
  EXPECT_TRUE(PathExists(written));  // the program has finished by now
  EXPECT_EQ(LogLines(log),
            (std::vector<std::string>{"Executing:" + command, "Executed:" + command}));
  EXPECT_EQ(log.entries()[0].level, lvl::vrb);
  EXPECT_EQ(log.entries()[0].category, cat::system);
}

TEST(ExecuteProgram, ReportsAProgramThatCannotStart) {
  TempFolder scratch;
  const std::string command = "\"" + scratch.File("missing.exe") + "\" /qn";
  SetupLog log;
  // Without waiting, a program that cannot start still makes the call return false.
  EXPECT_FALSE(ExecuteProgram(log, command, false));
  EXPECT_TRUE(Logged(log, "Executing:" + command));
  // The failure line has the ERROR: prefix and the error as eight hex digits, and it is the last
  // entry, logged at lvl::min.
  EXPECT_TRUE(Logged(log, "ERROR:Not executed:" + command + ", code:0x00000002"))
      << testing::PrintToString(LogLines(log));
  EXPECT_EQ(log.entries().back().level, lvl::min);
}

}  // namespace
}  // namespace vrq
