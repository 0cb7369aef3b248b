// The pre-run checks of the edition's setup process (the product's, then the edition's) over a
// scripted machine: which checks run for which operation, the boxes each interface mode shows,
// the reports and the result that ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "config/path_variables.h"
#include "engine/pre_run_check.h"
#include "engine/setup_process_pro.h"
#include "tests/native/check_environment.h"
#include "tests/native/scripted_machine.h"
#include "ui/user_interface.h"

namespace vrq {
namespace {

using Events = std::vector<std::string>;

// Registry names in the form the scripted machine uses: a key alone, or a key and a value name
// after a bar.
const char kOldVersion[] = "Software\\Vortiq Software\\Ravix32|Version";
const char kOldUninstall[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ravix32|UninstallString";
const char kProductKey[] = "Software\\Vortiq Software\\Ravix\\4.0";
const char kNorton[] = "SYSTEM\\CurrentControlSet\\Services\\NavRt";
const char kMcAfee[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{E4DC62CE-5F95-11D6-B254-00C04FF4B435}";

// Holds one fresh machine and process per check. Member order matters: state takes log, env takes
// machine, and process takes both state and env. The defaults describe a first installation in
// wizard mode on an XP-class NT system.
struct CheckRun {
  CheckRun() {
    state.m_strProgramFolder = "C:\\Ravix";
    state.m_strProductKey = kProductKey;
    state.m_systemFolders.system = "C:\\WINDOWS\\SYSTEM32";
    state.m_nOperation = INST_OP_INSTALL;
    state.m_nUiMode = kUiWizard;
    state.m_osFlags = kOsNt | kOsWinXpOrLater;
  }
  uint32_t Check() { return process.PreRunCheck(); }
  // Matches exact text logged at lvl::min only; entries at other levels are ignored.
  bool Logged(const std::string& text) const {
    for (const LogEntry& entry : log.entries())
      if (entry.text == text && entry.level == lvl::min) return true;
    return false;
  }
  // True when the scripted machine recorded exactly this call string.
  bool Called(const std::string& call) const {
    return std::find(machine.calls.begin(), machine.calls.end(), call) != machine.calls.end();
  }

  SetupLog log;
  SGW32P state{log};
  test::ScriptedMachine machine;
  test::CheckEnvironment env{machine};
  SetupProcessPro process{state, env};
};

// Each row arranges a default CheckRun, then expects the check's return value, the whole ordered
// list of environment events, and the presence of each listed log line.
struct Case {
  const char* what;
  std::function<void(CheckRun&)> arrange;
  uint32_t result;
  Events events;                       // boxes and reports, in order
  std::vector<std::string> log_lines;  // each logged at level min
};

// No boxes and no reports.
const Events kNone;

// Marks the old generation's version value present and stores its uninstall command. With
// removed_by_uninstaller, running the uninstaller erases that value, so a look after the run finds
// it gone. The lambda holds r by reference, so it must not outlive the CheckRun.
void OldGenerationPresent(CheckRun& r, bool removed_by_uninstaller) {
  r.machine.existing.insert(kOldVersion);
  r.machine.strings[kOldUninstall] = "\"C:\\Old\\uninst.exe\" /x";
  if (removed_by_uninstaller) r.machine.uninstaller = [&r] { r.machine.existing.erase(kOldVersion); };
}

TEST(PreRunCheck, DecisionsByOperationMachineAndMode) {
  // The box expected when only the services key is found: its text lists each found product, one
  // per line ending in CRLF.
  const std::string norton_box =
      "box Ravix! Antivirus|string 22008 [Norton Antivirus\r\n]|4";
  const std::string confirm_box = "box Ravix! Antivirus|string 22009|4";
  const std::vector<Case> kCases = {
      {"a clean machine passes", [](CheckRun&) {}, 0, kNone, {}},
      {"the registry key cannot be created",
       [](CheckRun& r) { r.machine.registry_test = {RegistryTestStep::kCreate, 5}; }, 0x20000008,
       {"report 20000008"},
       {"ERROR!:Cannot create registry HKLM\\Software\\VORTIQ Software\\TestSetup, error code: 0x00000005"}},
      {"the registry key cannot be opened",
       [](CheckRun& r) { r.machine.registry_test = {RegistryTestStep::kOpen, 2}; }, 0x20000008,
       {"report 20000008"},
       {"ERROR!:Cannot open registry HKLM\\Software\\VORTIQ Software\\TestSetup, error code: 0x00000002"}},
      {"the value cannot be set",
       [](CheckRun& r) { r.machine.registry_test = {RegistryTestStep::kSetValue, 5}; }, 0x20000008,
       {"report 20000008"},
       {"ERROR!:Cannot read registry HKLM\\Software\\VORTIQ Software\\TestSetup, error code: 0x00000005"}},
      {"the service key cannot be made", [](CheckRun& r) { r.machine.key_creation_error = 5; },
       0x20000008, {"report 20000008"},
       {"ERROR!:Cannot access registry HKLM\\SYSTEM\\CurrentControlSet\\Services\\TestService, "
        "error code: 0x00000005"}},
      {"no right to write ends even an uninstallation",
       [](CheckRun& r) {
         // An uninstallation of an installed product still runs the write-rights test and stops at
         // its failure.
         r.state.m_nOperation = INST_OP_UNINSTALL;
         r.state.m_bAlreadyInstalled = true;
         r.machine.registry_test = {RegistryTestStep::kCreate, 5};
       },
       0x20000008, {"report 20000008"}, {}},
      {"old generation, wizard, No: nothing is run",
       [](CheckRun& r) {
         // Answers are handed out in order to the boxes that are shown. No here means the
         // uninstaller never runs, and the run ends with 0x20000015.
         OldGenerationPresent(r, true);
         r.env.answers = {kIdNo};
       },
       0x20000015, {"box string 2200|string 22007|24"}, {"ERROR!:Old Ravix! version installed"}},
      {"old generation, wizard, Yes, removed", [](CheckRun& r) {
         OldGenerationPresent(r, true);
         r.env.answers = {kIdYes};
       },
       0, {"box string 2200|string 22007|24"}, {"ERROR!:Old Ravix! version installed"}},
      {"old generation, wizard, Yes, still there",
       [](CheckRun& r) {
         // Yes runs the uninstaller, but the version value stays, so a second box follows and the
         // result is still 0x20000015.
         OldGenerationPresent(r, false);
         r.env.answers = {kIdYes};
       },
       0x20000015, {"box string 2200|string 22007|24", "box string 2250|string 22000|10"}, {}},
      {"old generation, silent: removed without a question",
       [](CheckRun& r) {
         // A silent run removes the old generation without any box and passes.
         OldGenerationPresent(r, true);
         r.state.m_nUiMode = kUiSilent;
       },
       0, kNone, {"ERROR!:Old Ravix! version installed"}},
      {"old generation, very silent, still there: no box",
       [](CheckRun& r) {
         // In very silent mode not even the box saying that the old generation is still there
         // appears.
         OldGenerationPresent(r, false);
         r.state.m_nUiMode = kUiVerySilent;
       },
       0x20000015, kNone, {}},
      {"Internet Explorer older than 4.01 is reported and the check goes on",
       [](CheckRun& r) {
         // With ie_current false, report 20000018 is made, yet the check goes on to the antivirus
         // boxes and ends with 0.
         r.machine.ie_current = false;
         r.machine.existing.insert(kNorton);
         r.env.answers = {kIdYes, kIdYes};
       },
       0, {"report 20000018", norton_box, confirm_box}, {}},
      {"no ODBC library: a warning in the wizard",
       [](CheckRun& r) { r.machine.odbc = OdbcTestResult::kLibraryMissing; }, 0,
       {"box string 2300|string 2809|40"}, {"WARNING!:ODBC32.dll not found"}},
      {"ODBC functions failing: logged, no box without the wizard",
       [](CheckRun& r) {
         // Outside the wizard the ODBC failure is only logged as a warning, and the check passes.
         r.machine.odbc = OdbcTestResult::kFunctionsFailed;
         r.state.m_nUiMode = kUiProgressOnly;
       },
       0, kNone, {"WARNING!:ODBC functions failed"}},
      {"the incompatible edition, whatever the case of its code",
       [](CheckRun& r) { r.machine.strings[std::string(kProductKey) + "|Product"] = "DRYX"; },
       0x20000015, {"box Ravix! Antivirus|string 2261|0"}, {}},
      {"the incompatible edition in a silent run: no box",
       [](CheckRun& r) {
         // The lowercase code is matched like the uppercase one in the row above; silent mode
         // hides the box but not the result.
         r.machine.strings[std::string(kProductKey) + "|Product"] = "dryx";
         r.state.m_nUiMode = kUiSilent;
       },
       0x20000015, kNone, {}},
      {"a server edition, uninstall included",
       [](CheckRun& r) {
         // A server system fails the edition's check even for an uninstallation, and the run ends
         // there: the antivirus key that is present brings no boxes.
         r.state.m_osFlags |= kOsServer;
         r.state.m_nOperation = INST_OP_UNINSTALL;
         r.state.m_bAlreadyInstalled = true;
         r.machine.existing.insert(kNorton);
       },
       0x20000016, {"report 20000016"}, {}},
      {"the product's check comes before the edition's",
       [](CheckRun& r) {
         // With both a server system and a registry failure, the product's result 0x20000008 comes
         // out, so the edition's check never decides.
         r.state.m_osFlags |= kOsServer;
         r.machine.registry_test = {RegistryTestStep::kCreate, 5};
       },
       0x20000008, {"report 20000008"}, {}},
      {"another antivirus: two confirmations", [](CheckRun& r) {
         r.machine.existing.insert(kNorton);
         r.env.answers = {kIdYes, kIdYes};
       },
       0, {norton_box, confirm_box}, {}},
      {"another antivirus: No at the first", [](CheckRun& r) {
         // No at the first box ends with 1223, and the confirmation is never asked.
         r.machine.existing.insert(kNorton);
         r.env.answers = {kIdNo};
       },
       1223, {norton_box}, {}},
      {"another antivirus: No at the second", [](CheckRun& r) {
         // No at the confirmation gives the same 1223.
         r.machine.existing.insert(kNorton);
         r.env.answers = {kIdYes, kIdNo};
       },
       1223, {norton_box, confirm_box}, {}},
      {"another antivirus in a silent run: no question",
       [](CheckRun& r) {
         // A silent run asks nothing and passes even with another antivirus found.
         r.machine.existing.insert(kNorton);
         r.state.m_nUiMode = kUiSilent;
       },
       0, kNone, {}},
      {"products by key or by value, in table order",
       [](CheckRun& r) {
         // The key inserted second is listed first, so the listing follows the check's own table
         // order, not the order of insertion.
         r.machine.existing.insert(kNorton);
         // This product counts only through its UninstallString value; the last row shows that its
         // key alone is not enough.
         r.machine.existing.insert(std::string(kMcAfee) + "|UninstallString");
         r.env.answers = {kIdYes, kIdYes};
       },
       0,
       {"box Ravix! Antivirus|string 22008 [McAfee VirusScan\r\nNorton Antivirus\r\n]|4",
        confirm_box},
       {}},
      {"a key without its named value is no product",
       [](CheckRun& r) { r.machine.existing.insert(kMcAfee); }, 0, kNone, {}},
  };
  // A fresh CheckRun per row keeps one row's script and answers out of the next.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CheckRun run;
    c.arrange(run);
    EXPECT_EQ(run.Check(), c.result);
    EXPECT_EQ(run.env.events, c.events);
    // Log lines are only checked for presence; an empty list asserts nothing about the log.
    for (const std::string& line : c.log_lines) EXPECT_TRUE(run.Logged(line)) << line;
  }
}

// What runs of the old generation's removal: its own command line, waited for, and then the
// mail program's extension cache; nothing when the user declines.
TEST(PreRunCheck, TheOldGenerationIsRemovedByItsOwnUninstaller) {
  // Yes: the stored command is run as it stands, and the very next recorded call is the extension
  // cache.
  CheckRun yes;
  OldGenerationPresent(yes, true);
  yes.env.answers = {kIdYes};
  EXPECT_EQ(yes.Check(), 0u);
  const auto run_at = std::find(yes.machine.calls.begin(), yes.machine.calls.end(),
                                "run \"C:\\Old\\uninst.exe\" /x");
  ASSERT_NE(run_at, yes.machine.calls.end());
  ASSERT_NE(run_at + 1, yes.machine.calls.end());
  EXPECT_EQ(*(run_at + 1), "outlook cache");

  // No: the result is 0x20000015, and no recorded call starts with run; rfind at position 0 is a
  // starts-with test.
  CheckRun no;
  OldGenerationPresent(no, true);
  no.env.answers = {kIdNo};
  EXPECT_EQ(no.Check(), 0x20000015u);
  for (const std::string& call : no.machine.calls) EXPECT_NE(call.rfind("run ", 0), 0u) << call;

  // An over-long command is cut to 520 characters.
  CheckRun longer;
  // Very silent mode needs no answer. The return value is ignored, and only the exact
  // 520-character call is checked.
  OldGenerationPresent(longer, true);
  longer.state.m_nUiMode = kUiVerySilent;
  longer.machine.strings[kOldUninstall] = std::string(600, 'x');
  longer.Check();
  EXPECT_TRUE(longer.Called("run " + std::string(520, 'x')));
}

// Which checks run: none for an update of the database or the news alone; the folder test only
// on an installed product for the fetch and the operation-less run; the first-installation
// checks only without the product.
TEST(PreRunCheck, WhichChecksRunForWhichOperation) {
  // Expected file tests: rw in the DATA folder, ro in the program folder itself.
  const std::string rw = "file test C:\\Ravix\\DATA\\setuptest.tmp";
  const std::string ro = "file test C:\\Ravix\\setuptest.tmp";
  const char* const kRegistry = "registry test Software\\VORTIQ Software\\TestSetup";
  // Each row sets the operation, the installed flag and the wanted parts, then expects the exact,
  // ordered list of machine calls, so a check that runs where it should not makes the row fail.
  const struct {
    const char* what;
    int operation;
    bool installed;
    std::vector<int> parts;
    std::vector<std::string> calls;
  } kCases[] = {
      {"an update of the database alone", INST_OP_UPDATE, true, {kPartBitVps}, {}},
      {"a fetch of the news alone", INST_OP_UPDATE_GET_PACKAGES, true, {kPartBitNews}, {}},
      {"an installation of fetched news and database", INST_OP_UPDATE_INSTALL_PACKAGES, true,
       {kPartBitVps, kPartBitNews}, {}},
      {"an update of the setup part", INST_OP_UPDATE, true, {kPartBitSetup},
       {kRegistry, "key test SYSTEM\\CurrentControlSet\\Services\\TestService"}},
      {"a fetch with the program", INST_OP_UPDATE_GET_PACKAGES, true,
       {kPartBitProgram, kPartBitVps},
       {kRegistry, "key test SYSTEM\\CurrentControlSet\\Services\\TestService", rw, ro}},
      {"a run without operation, without the program", INST_OP_UNKNOWN, true, {kPartBitSetup},
       {kRegistry, "key test SYSTEM\\CurrentControlSet\\Services\\TestService", rw}},
      {"an uninstallation", INST_OP_UNINSTALL, true, {kPartBitProgram},
       {kRegistry, "key test SYSTEM\\CurrentControlSet\\Services\\TestService"}},
      {"a first installation", INST_OP_INSTALL, false, {kPartBitProgram},
       {kRegistry, "key test SYSTEM\\CurrentControlSet\\Services\\TestService", "ie 4.1",
        "odbc C:\\WINDOWS\\SYSTEM32\\odbc32.dll"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CheckRun run;
    run.state.m_nOperation = c.operation;
    run.state.m_bAlreadyInstalled = c.installed;
    // Cleared first so that only the row's parts are wanted.
    run.state.m_partsWanted.ClearAll();
    for (int part : c.parts) run.state.m_partsWanted.Set(part);
    EXPECT_EQ(run.Check(), 0u);
    // Every row passes; only which checks ran, and in what order, differs.
    EXPECT_EQ(run.machine.calls, c.calls);
  }

  // A folder the engine cannot write ends the run without a report.
  CheckRun folder;
  // Only the program-folder test file is made to fail, with error 5. This ends the run with
  // 0x20000008 and no box or report, only a log line.
  folder.state.m_nOperation = INST_OP_UNKNOWN;
  folder.state.m_bAlreadyInstalled = true;
  folder.machine.file_write_errors["C:\\Ravix\\setuptest.tmp"] = 5;
  EXPECT_EQ(folder.Check(), 0x20000008u);
  EXPECT_TRUE(folder.env.events.empty());
  EXPECT_TRUE(folder.Logged("ERROR!:Cannot write C:\\Ravix\\setuptest.tmp"));
}

// ShowCheckBox is called directly in each mode with one Yes queued; a box not meant for the mode
// returns kAnswerNone and records no event.
TEST(PreRunCheck, BoxAudiences) {
  const struct {
    BoxAudience audience;
    // Indexing by mode needs kUiWizard to kUiVerySilent to be 0 to 3 in this order.
    bool shown[4];  // wizard, progress only, silent, very silent
  } kCases[] = {
      {BoxAudience::kAlways, {true, true, true, true}},
      {BoxAudience::kNotVerySilent, {true, true, true, false}},
      {BoxAudience::kWizardOnly, {true, false, false, false}},
  };
  for (const auto& c : kCases) {
    for (int mode = kUiWizard; mode <= kUiVerySilent; ++mode) {
      CheckRun run;
      run.state.m_nUiMode = mode;
      run.env.answers = {kIdYes};
      const int answer = ShowCheckBox(run.state, run.env, c.audience, "t", "c", 0);
      EXPECT_EQ(answer, c.shown[mode] ? kIdYes : kAnswerNone) << mode;
      EXPECT_EQ(run.env.events.size(), c.shown[mode] ? 1u : 0u) << mode;
    }
  }
}

}  // namespace
}  // namespace vrq
