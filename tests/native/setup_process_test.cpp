// The setup process chain's dispatch: which slot runs for which operation, in which order, with
// which log lines and which result, over an environment that records what it was asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/component_table.h"
#include "engine/setup_process_pro.h"
#include "network/error_codes.h"
#include "tests/native/scripted_machine.h"
#include "update/updater.h"

namespace vrq {
namespace {

using Calls = std::vector<std::string>;

// Every override appends a name to the shared call list and returns a field the test has set
// beforehand. The list is a reference to the test's own vector, the same one RecordingProcess
// writes to, so the product steps and the environment calls it triggers show up in one ordered
// sequence that the tests compare whole.
class ScriptedEnvironment : public ProcessEnvironment {
 public:
  // With no table, the store has no program files, and InstalledPath answers 2 for every file.
  // Only the registration test passes a table.
  explicit ScriptedEnvironment(Calls& calls, const ProgramFileTable* table = nullptr)
      : calls_(calls), store_(table) {}

  PackageStore& store() override { return store_; }
  uint32_t RunUpdate() override { return Call("RunUpdate", run_update); }
  uint32_t CheckForUpdate() override { return Call("CheckForUpdate", check_for_update); }
  // The name encodes both flags, so fetch without settle reads "GetUpdateInfo(fetch,-)". Only
  // fetching calls take results from update_info_by_round, front first; once it is empty, and for
  // every non-fetching call, update_info answers. With rounds {0x20000004, 0} the first fetch
  // fails, the second gives 0, and a third would give update_info.
  uint32_t GetUpdateInfo(bool fetch, bool settle) override {
    const std::string name = std::string("GetUpdateInfo(") + (fetch ? "fetch" : "-") + "," +
                             (settle ? "settle" : "-") + ")";
    if (fetch && !update_info_by_round.empty()) {
      const uint32_t result = update_info_by_round.front();
      update_info_by_round.erase(update_info_by_round.begin());
      return Call(name, result);
    }
    return Call(name, update_info);
  }
  // Both bitmaps are ignored; only the fact of planning is recorded.
  void PlanPackages(const FileBitmap&, const FileBitmap&) override { calls_.push_back("Plan"); }
  uint64_t BytesToFetch(int flags) override {
    calls_.push_back("BytesToFetch(" + std::to_string(flags) + ")");
    return bytes_to_fetch;
  }
  bool ArePartsInstallable() override {
    calls_.push_back("ArePartsInstallable");
    return installable;
  }
  // Each applier captures this, so the environment must outlive the returned appliers.
  // apply_results is read with operator[], which inserts 0 for a part the test never set: an
  // unscripted part applies successfully.
  PartAppliers Appliers() override {
    PartAppliers appliers;
    appliers.setup = [this] { return Call("apply setup", apply_results["setup"]); };
    appliers.program = [this] { return Call("apply program", apply_results["program"]); };
    appliers.news = [this] { return Call("apply news", apply_results["news"]); };
    appliers.vps = [this] { return Call("apply vps", apply_results["vps"]); };
    return appliers;
  }
  // With a table, the path is "C:\\P\\" plus the row's name; file 3 of RegistrationTable gives
  // "C:\\P\\f3.dll". These are the paths the registration test expects in its calls.
  uint32_t InstalledPath(int file, std::string* path) override {
    if (!store_.program_files()) return 2;
    *path = std::string("C:\\P\\") + store_.program_files()->rows[file].name;
    return 0;
  }
  void ProgressStart() override { calls_.push_back("ProgressStart"); }
  void ProgressEnd(bool forced) override { calls_.push_back(forced ? "ProgressEnd(forced)" : "ProgressEnd"); }
  void ProgressTitle(int id) override { calls_.push_back("ProgressTitle(" + std::to_string(id) + ")"); }
  int ConnectionMode() override { return mode; }
  void SetConnectionMode(int new_mode) override {
    mode = new_mode;
    calls_.push_back("SetConnectionMode(" + std::to_string(new_mode) + ")");
  }
  void InvalidateCurrentServer() override { calls_.push_back("InvalidateCurrent"); }
  // Each success uses up one of servers_left; at zero the call fails, and only ReloadServers
  // refills the count, from servers_after_reload. With servers_left 2, two selections succeed and
  // the third fails.
  bool SelectAnyServer(bool) override {
    calls_.push_back("SelectAny");
    if (servers_left == 0) return false;
    --servers_left;
    return true;
  }
  void ReloadServers() override {
    calls_.push_back("ReloadServers");
    servers_left = servers_after_reload;
  }
  uint32_t MergeAdminIni() override { return Call("admin.ini merged", merge_result); }
  uint32_t LockInstance() override { return Call("LockInstance", 0); }
  void UnlockInstance() override { calls_.push_back("UnlockInstance"); }
  // Pending paths are not recorded as calls, so they never appear in the expected lists.
  bool IsPendingRename(const std::string& path) override { return pending.count(path) != 0; }
  // A failure is looked up by the bare path here and by "share " plus the path in
  // IncrementSharedCount. One file can therefore fail registration and still be shared, as f7.dll
  // does. The name is appended only when it is not empty.
  uint32_t RegisterComServer(const std::string& path, const std::string& name) override {
    calls_.push_back("register " + path + (name.empty() ? "" : " as " + name));
    return failing.count(path) ? failing.at(path) : 0;
  }
  uint32_t IncrementSharedCount(const std::string& path) override {
    calls_.push_back("share " + path);
    return failing.count("share " + path) ? failing.at("share " + path) : 0;
  }
  void RemoveFile(const std::string& path) override { calls_.push_back("RemoveFile " + path); }
  bool SystemFileExists(const char* name) override {
    calls_.push_back(std::string("exists %SYS%\\") + name);
    return system_files.count(name) != 0;
  }
  void RemoveEarlierShortcuts() override { calls_.push_back("env RemoveEarlierShortcuts"); }
  uint32_t RegisterFileTypes() override { return Call("env RegisterFileTypes", 0); }
  uint32_t UpdateRegistryValues() override { return Call("env UpdateRegistryValues", 0); }
  uint32_t WriteUninstallEntry() override { return Call("env WriteUninstallEntry", 0); }
  uint32_t InstallServices(bool installing) override {
    return Call(installing ? "env InstallServices(installing)" : "env InstallServices(updating)", 0);
  }
  uint32_t CreateShortcuts() override { return Call("env CreateShortcuts", 0); }
  uint32_t FinishInstallation() override { return Call("env FinishInstallation", 0); }
  // The code is printed as eight hex digits with the force flag as 0 or 1, for example
  // "ReportError(0x20000004,0)", so tests can build the same text with snprintf.
  void ReportError(uint32_t code, bool force) override {
    char text[64];
    snprintf(text, sizeof text, "ReportError(0x%08X,%d)", code, force ? 1 : 0);
    calls_.push_back(text);
  }
  // Always answers 0, whatever the flags; the text and caption are recorded so tests can match the
  // whole message.
  int MessageBox(const std::string& text, const std::string& caption, unsigned) override {
    calls_.push_back("MessageBox " + caption + ": " + text);
    return 0;
  }
  PreRunSystem& PreRunMachine() override { return machine; }
  uint32_t WriteProductSettings() override { return Call("ravix4.ini written", 0); }
  uint32_t UpdateProductSettings() override { return Call("ravix4.ini updated", 0); }
  // Records "Page N(argument)" with the enum as its number, then runs page_shown before answering,
  // so a test can fill in state as if the user had typed it. The first queued answer is used and
  // removed, but the last one stays and repeats on later visits. A page with no queue answers
  // kPageNotAvailable.
  int ShowPage(ProcessPage page, int argument) override {
    calls_.push_back("Page " + std::to_string(static_cast<int>(page)) + "(" +
                     std::to_string(argument) + ")");
    if (page_shown) page_shown(page);
    auto answer = page_answers.find(page);
    if (answer == page_answers.end()) return kPageNotAvailable;
    const int result = answer->second.front();
    if (answer->second.size() > 1) answer->second.erase(answer->second.begin());
    return result;
  }

  // The results the scripted calls return; all default to success.
  uint32_t run_update = 0, check_for_update = 0, update_info = 0;
  // The update_info_by_round field also fixes how many fetches a retry test may make, since each
  // round is consumed by exactly one fetch.
  std::vector<uint32_t> update_info_by_round;  // results of fetching rounds, then update_info
  uint64_t bytes_to_fetch = 0;
  bool installable = true;
  std::map<std::string, uint32_t> apply_results;
  uint32_t merge_result = 0;  // what merging admin.ini answers
  // The mode starts as direct; SetConnectionMode changes it and records the new value.
  int mode = kConnectionDirect;
  int servers_left = 0, servers_after_reload = 0;
  std::map<ProcessPage, std::vector<int>> page_answers;
  std::function<void(ProcessPage)> page_shown;  // what the user enters on a page
  std::set<std::string> pending;             // paths waiting for a restart-time move
  std::map<std::string, uint32_t> failing;   // path (or "share " path) -> its error
  test::ScriptedMachine machine;
  std::set<std::string> system_files;        // names present in the system folder

 private:
  // Records the name before returning the scripted result, so a call appears in the list even when
  // it fails.
  uint32_t Call(const std::string& name, uint32_t result) {
    calls_.push_back(name);
    return result;
  }
  Calls& calls_;
  // The store is built from the optional table; tests reach its bitmaps through store().
  PackageStore store_;
};

// The edition's object with the product steps recorded before they run, and the phases of the
// install and uninstall sequences scripted.
class RecordingProcess : public SetupProcessPro {
 public:
  // Shares the calls vector with the environment so that product steps and environment calls are
  // interleaved in the order they happened.
  RecordingProcess(SGW32P& state, ProcessEnvironment& env, Calls& calls)
      : SetupProcessPro(state, env), calls_(calls) {}

  // Read with operator[], so a phase with no entry returns 0.
  std::map<std::string, uint32_t> phase_results;
  bool script_phases = false;

// With script_phases off, each phase runs the real implementation unrecorded. With it on, the
// phase is only recorded as "Name(argument)" and answers from phase_results. This lets dispatch
// tests check the order of phases without their side effects.
#define VRQ_PHASE(name)                                      \
  uint32_t name(int a) override {                            \
    if (!script_phases) return SetupProcessPro::name(a);     \
    calls_.push_back(#name "(" + std::to_string(a) + ")");   \
    return phase_results[#name];                             \
  }
  VRQ_PHASE(InstallPrepare)
  VRQ_PHASE(UninstallPrepare)
  VRQ_PHASE(InstallFiles)
  VRQ_PHASE(UninstallFiles)
  VRQ_PHASE(InstallFinish)
  VRQ_PHASE(UninstallFinish)
  VRQ_PHASE(InstallClose)
  VRQ_PHASE(UninstallClose)
  VRQ_PHASE(InstallCleanup)
  VRQ_PHASE(UninstallCleanup)
#undef VRQ_PHASE

#define VRQ_STEP(name)                 \
  uint32_t name() override {           \
    calls_.push_back(#name);           \
    return SetupProcessPro::name();    \
  }
  VRQ_STEP(UpdateInstallPackages)
  VRQ_STEP(MergeAdminIni)
  VRQ_STEP(UpdateRegistryValues)
  VRQ_STEP(UpdateProductSettings)
  VRQ_STEP(WriteProductSettings)
  VRQ_STEP(InstallServices)
  VRQ_STEP(RegisterFiles)
  VRQ_STEP(UnregisterFiles)
  VRQ_STEP(WriteUninstallInfo)
  VRQ_STEP(InstallResidentComponents)
#undef VRQ_STEP
  uint32_t RemoveResidentComponents(bool uninstalling) override {
    // The step is recorded before the base runs, so its name precedes any environment calls it
    // causes; the flag shows whether it was called for an uninstall or an update.
    calls_.push_back(uninstalling ? "RemoveResidentComponents(uninstalling)"
                                  : "RemoveResidentComponents(updating)");
    return SetupProcessPro::RemoveResidentComponents(uninstalling);
  }

 private:
  Calls& calls_;
};

// One run's chain: the report-errors flag belongs to the object, so every case has its own.
struct Chain {
  // Members are built in declaration order. The log must precede state, which takes it; calls must
  // precede env; and state and env must precede process. Reordering them would pass references to
  // unconstructed objects. The default mode is very silent, where failures go to ReportError.
  explicit Chain(int ui_mode = kUiVerySilent) { state.m_nUiMode = ui_mode; }
  SetupLog log;
  SGW32P state{log};
  Calls calls;
  ScriptedEnvironment env{calls};
  RecordingProcess process{state, env, calls};
};

class SetupProcessTest : public ::testing::Test {
 protected:
  // These folders are the roots of the expected removal paths, such as
  // "C:\\WINDOWS\\SYSTEM32\\vrqCmnB.dll" and "C:\\Ravix\\vrqBoot.exe".
  SetupProcessTest() {
    state_.m_nUiMode = kUiVerySilent;
    state_.m_nInstalledVersion = 0x225;
    state_.m_strProgramFolder = "C:\\Ravix";
    state_.m_systemFolders.system = "C:\\WINDOWS\\SYSTEM32";
  }
  // The calls made, without the lock the object releases when it goes.
  Calls Run(int operation, uint32_t* result) {
    *result = process_.Do(operation);
    // Returns a copy of everything recorded since the last clear, not only this run's calls; tests
    // that run twice clear calls_ in between.
    return calls_;
  }
  // Levels compare numerically: an entry is kept when its level is at most max_level, so the
  // default dbg keeps every entry.
  std::vector<std::string> LogLines(int max_level = lvl::dbg) const {
    std::vector<std::string> lines;
    for (const LogEntry& entry : log_.entries())
      if (entry.level <= max_level) lines.push_back(entry.text);
    return lines;
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : LogLines())
      if (line == text) return true;
    return false;
  }

  SetupLog log_;
  SGW32P state_{log_};
  Calls calls_;
  ScriptedEnvironment env_{calls_};
  RecordingProcess process_{state_, env_, calls_};
};

// The four "Entered" lines must come in this order, from the most derived Do down to the base.
// Each must be at debug level and in the general category; all other lines are ignored.
TEST_F(SetupProcessTest, EveryDoLogsItsEntryDownTheChain) {
  uint32_t result = 0;
  Run(INST_OP_CHECK_UPDATE, &result);
  const std::vector<std::string> entered = {
      "Entered SetupProcessPro::Do( INST_OP_CHECK_UPDATE )",
      "Entered SetupProcessWin32Ravix::Do( INST_OP_CHECK_UPDATE )",
      "Entered SetupProcessWin32::Do( INST_OP_CHECK_UPDATE )",
      "Entered SetupProcess::Do( INST_OP_CHECK_UPDATE )"};
  std::vector<std::string> lines;
  for (const LogEntry& entry : log_.entries())
    if (entry.text.rfind("Entered ", 0) == 0) {
      EXPECT_EQ(entry.level, lvl::dbg);
      EXPECT_EQ(entry.category, cat::general);
      lines.push_back(entry.text);
    }
  EXPECT_EQ(lines, entered);
}

// Operations that go straight to one slot or one update step, and what comes back.
TEST_F(SetupProcessTest, EachOperationRunsItsSlot) {
  struct Case {
    int operation;
    Calls calls;
    uint32_t result;
  };
  // Operations that need an installed product fail here with kSetupNeedsInstalledProduct and make
  // no environment calls at all.
  const Case cases[] = {
      {INST_OP_INSTALL,
       {"InstallPrepare(0)", "InstallFiles(0)", "InstallFinish(0)", "InstallClose(0)",
        "InstallCleanup(0)"},
       0},
      {INST_OP_UNINSTALL,
       {"UninstallPrepare(0)", "UninstallFiles(0)", "UninstallFinish(0)", "UninstallClose(0)",
        "UninstallCleanup(0)"},
       0},
      {INST_OP_REPAIR, {"InstallFiles(0)"}, 0},
      {INST_OP_CHECK_UPDATE, {"CheckForUpdate"}, 0},
      {INST_OP_UPDATE_GET_PACKAGES, {"RunUpdate", "BytesToFetch(2)"}, 0},
      {INST_OP_UNKNOWN, {}, kSetupNeedsInstalledProduct},
      {INST_OP_NP_INSTALLDB, {}, kSetupNeedsInstalledProduct},
      {INST_OP_VRQPXYDLG, {}, kSetupNeedsInstalledProduct},
      {INST_OP_GETVPUS, {}, kSetupNeedsInstalledProduct},
  };
  // Each case gets a fresh Chain, because the report flag belongs to the process object and one
  // report would otherwise suppress the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(OperationName(c.operation));
    Chain chain;
    chain.process.script_phases = true;
    const uint32_t result = chain.process.Do(c.operation);
    Calls calls = chain.calls;
    // Outside the wizard a failure goes once to the error report.
    if (IsReportedError(c.result)) {
      ASSERT_FALSE(calls.empty());
      char report[64];
      snprintf(report, sizeof report, "ReportError(0x%08X,0)", c.result);
      EXPECT_EQ(calls.back(), report);
      calls.pop_back();
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(result, c.result);
  }
}

// In both cases the failing phase runs and the next productive phases are skipped, while
// InstallClose and InstallCleanup still run. Only then does the failure code 0x20000004 reach the
// report.
TEST_F(SetupProcessTest, AFailedPhaseSkipsTheProductivePhasesButNeverTheClosingOnes) {
  struct Case {
    const char* failing;
    Calls calls;
  };
  const Case cases[] = {
      {"InstallPrepare", {"InstallPrepare(0)", "InstallClose(0)", "InstallCleanup(0)"}},
      {"InstallFiles",
       {"InstallPrepare(0)", "InstallFiles(0)", "InstallClose(0)", "InstallCleanup(0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    Chain chain;
    chain.process.script_phases = true;
    chain.process.phase_results = {{c.failing, 0x20000004}};
    EXPECT_EQ(chain.process.Do(INST_OP_INSTALL), 0x20000004u);
    Calls calls = chain.calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "ReportError(0x20000004,0)");
    calls.pop_back();
    EXPECT_EQ(calls, c.calls);
  }
  // A failed preparation still closes, and removes nothing.
  Chain chain;
  chain.process.script_phases = true;
  // A cancelled preparation still closes and cleans up, and reports the cancellation code.
  // m_bSomethingDone stays false because no removal ran.
  chain.process.phase_results = {{"UninstallPrepare", kCancelledByUser}};
  EXPECT_EQ(chain.process.Do(INST_OP_UNINSTALL), kCancelledByUser);
  EXPECT_EQ(chain.calls, (Calls{"UninstallPrepare(0)", "UninstallClose(0)", "UninstallCleanup(0)",
                                "ReportError(0x000004C7,0)"}));
  EXPECT_FALSE(chain.state.m_bSomethingDone);
  // A removal that ran did something, whatever its result.
  Chain removed;
  removed.process.script_phases = true;
  // UninstallFiles fails with 5, yet m_bSomethingDone is set and m_dwResult holds that 5.
  removed.process.phase_results = {{"UninstallFiles", 5}};
  EXPECT_EQ(removed.process.Do(INST_OP_UNINSTALL), 5u);
  EXPECT_TRUE(removed.state.m_bSomethingDone);
  EXPECT_EQ(removed.state.m_dwResult, 5u);
}

// The update: fetch, then install only when something came; its outcomes and their reports.
TEST_F(SetupProcessTest, AnUpdateInstallsOnlyWhatItFetchedAndReportsOnce) {
  // Each row fixes what the fetch returned and whether it did anything, and expects the overall
  // result, whether packages were installed, and which single report, if any, was made.
  struct Case {
    const char* name;
    uint32_t fetched;   // RunUpdate's result
    bool something;     // the fetch did something
    bool installable;
    uint32_t result;
    bool installed;     // UpdateInstallPackages ran
    const char* reported;  // the one report, or null
  };
  // A new engine and a plain up-to-date run are not reported. A network error is reported with its
  // own code. Fetched packages that cannot be installed end in kSetupPackageBroken, reported as
  // 0x20000011.
  const Case cases[] = {
      {"new engine", kSetupNewSetupAvailable, true, true, kSetupNewSetupAvailable, false, nullptr},
      {"network error", 0x20000004, false, true, 0x20000004, false, "ReportError(0x20000004,0)"},
      {"up to date", 0, false, true, 0, false, nullptr},
      {"fetched", 0, true, true, 0, true, nullptr},
      {"not installable", 0, true, false, kSetupPackageBroken, false, "ReportError(0x20000011,0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupLog log;
    SGW32P state(log);
    state.m_nUiMode = kUiSilent;
    Calls calls;
    ScriptedEnvironment env(calls);
    env.run_update = c.fetched;
    env.installable = c.installable;
    RecordingProcess process(state, env, calls);
    // The scripted RunUpdate does not change m_bSomethingDone, so the test sets it directly to say
    // whether the fetch did anything.
    state.m_bSomethingDone = c.something;
    EXPECT_EQ(process.Do(INST_OP_UPDATE), c.result);
    auto has = [&calls](const std::string& name) {
      return std::find(calls.begin(), calls.end(), name) != calls.end();
    };
    // Packages are installed only in the "fetched" row: the fetch succeeded, did something, and
    // its parts are installable.
    EXPECT_EQ(has("UpdateInstallPackages"), c.installed);
    Calls reports;
    for (const std::string& call : calls)
      if (call.rfind("ReportError", 0) == 0) reports.push_back(call);
    EXPECT_EQ(reports, c.reported ? Calls{c.reported} : Calls{});
    // ProgressStart comes first in every row, before the fetch, whatever the outcome.
    EXPECT_EQ(calls.front(), "ProgressStart");
  }
}

// The catalogue is read without fetching. When the parts prove not installable, the user is asked
// for a full update, progress ends, and the code is reported last.
TEST_F(SetupProcessTest, PackagesThatCannotBeInstalledSayWhyAndAskForAFullUpdate) {
  env_.installable = false;
  uint32_t result = 0;
  const Calls calls = Run(INST_OP_UPDATE_INSTALL_PACKAGES, &result);
  EXPECT_EQ(result, kSetupPackageBroken);
  EXPECT_TRUE(Logged("Entering:UpdateInstallPackages"));
  EXPECT_TRUE(Logged("Error processing packages. 0x20000011"));
  EXPECT_EQ(calls, (Calls{"ProgressStart", "ProgressTitle(2390)", "GetUpdateInfo(-,-)",
                          "ArePartsInstallable",
                          "MessageBox Error: Error processing packages.\nPlease use full update.",
                          "ProgressEnd", "ReportError(0x20000011,0)"}));
}

// An empty request is widened to all four parts before processing, so afterwards four bits are
// set.
TEST_F(SetupProcessTest, InstallingPackagesWithoutARequestedPartProcessesAllFour) {
  env_.store().requested_parts().ClearAll();
  uint32_t result = 1;
  Run(INST_OP_UPDATE_INSTALL_PACKAGES, &result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(env_.store().requested_parts().CountSet(), 4u);
}

// The package installation's steps around the appliers, with and without the program part.
TEST_F(SetupProcessTest, UpdateInstallPackagesRunsTheProductStepsInOrder) {
  // The fixed list of system and program files removed before the appliers run, in this order.
  const Calls removal = {"RemoveFile C:\\WINDOWS\\SYSTEM32\\vrqCmnB.dll",
                         "RemoveFile C:\\WINDOWS\\SYSTEM32\\vrqCmnOS.dll",
                         "RemoveFile C:\\WINDOWS\\SYSTEM32\\vrqCmnS.dll",
                         "RemoveFile C:\\WINDOWS\\SYSTEM32\\vrqEngin.dll",
                         "RemoveFile C:\\WINDOWS\\SYSTEM32\\vrqScan.dll",
                         "RemoveFile C:\\Ravix\\vrqBoot.exe"};
  Calls with_program = {"UpdateInstallPackages", "RemoveResidentComponents(updating)",
                        "UnregisterFiles"};
  with_program.insert(with_program.end(), removal.begin(), removal.end());
  // Every step that has a product and an environment side appears twice: the recorded step name,
  // then the environment call it makes.
  for (const char* step : {"apply setup", "apply program", "apply news", "apply vps",
                           "RegisterFiles", "MergeAdminIni", "admin.ini merged", "UpdateRegistryValues",
                           "env UpdateRegistryValues", "UpdateProductSettings", "ravix4.ini updated",
                           "InstallServices", "env InstallServices(updating)",
                           "InstallResidentComponents", "WriteUninstallInfo", "env WriteUninstallEntry"})
    with_program.push_back(step);

  uint32_t result = 1;
  const Calls all = Run(INST_OP_UPDATE_INSTALL_PACKAGES, &result);
  EXPECT_EQ(result, 0u);
  // The slice runs from the step's own name up to, but not including, ProgressEnd. This leaves out
  // the progress and catalogue calls before it and any report after it.
  const Calls steps(std::find(all.begin(), all.end(), "UpdateInstallPackages"),
                    std::find(all.begin(), all.end(), "ProgressEnd"));
  EXPECT_EQ(steps, with_program);

  // The database alone: no program steps at all.
  calls_.clear();
  FileBitmap& requested = env_.store().requested_parts();
  requested.ClearAll();
  // With only the database part requested, no program steps run: the removals are followed by the
  // vps applier alone.
  requested.Set(kPartBitVps);
  result = 1;
  const Calls vps = Run(INST_OP_UPDATE_INSTALL_PACKAGES, &result);
  Calls expected = {"UpdateInstallPackages"};
  expected.insert(expected.end(), removal.begin(), removal.end());
  expected.push_back("apply vps");
  EXPECT_EQ(Calls(std::find(vps.begin(), vps.end(), "UpdateInstallPackages"),
                  std::find(vps.begin(), vps.end(), "ProgressEnd")),
            expected);
  EXPECT_EQ(result, 0u);
}

TEST_F(SetupProcessTest, AFailingApplierEndsThePackageInstallationWithItsCode) {
  // Only the program applier fails; setup is applied before it, and nothing after it runs.
  env_.apply_results["program"] = 5;
  uint32_t result = 0;
  const Calls calls = Run(INST_OP_UPDATE_INSTALL_PACKAGES, &result);
  EXPECT_EQ(result, 5u);
  auto at = std::find(calls.begin(), calls.end(), "apply program");
  ASSERT_NE(at, calls.end());
  EXPECT_EQ(*(at + 1), "ProgressEnd");  // no news, no database, no product steps
  // Outside the wizard no finish page tells it: the report does, once.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReportError(0x00000005,0)"), 1);

  // In the wizard the finish page tells the outcome and nothing is reported.
  Chain wizard(kUiWizard);
  wizard.env.apply_results["program"] = 5;
  wizard.env.page_answers[ProcessPage::kFinish] = {kPageNext};
  EXPECT_EQ(wizard.process.Do(INST_OP_UPDATE_INSTALL_PACKAGES), 5u);
  EXPECT_EQ(std::count(wizard.calls.begin(), wizard.calls.end(), "Page 7(2407)"), 1);
  // rfind from position 0 tests for a prefix: no recorded call may start with "ReportError".
  for (const std::string& call : wizard.calls) EXPECT_NE(call.rfind("ReportError", 0), 0u);
}

// admin.ini's settings that do not reach their files fail the run, after the program steps.
TEST_F(SetupProcessTest, AdminSettingsThatCannotBeWrittenFailThePackageInstallation) {
  env_.merge_result = 5;  // access denied
  uint32_t result = 0;
  const Calls calls = Run(INST_OP_UPDATE_INSTALL_PACKAGES, &result);
  EXPECT_EQ(result, 5u);
  const auto merged = std::find(calls.begin(), calls.end(), "admin.ini merged");
  ASSERT_NE(merged, calls.end());
  // The program steps still run after the failed merge: WriteUninstallInfo follows it in the
  // calls. The merge's code 5 becomes the run's result and is reported once.
  EXPECT_NE(std::find(merged, calls.end(), "WriteUninstallInfo"), calls.end());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReportError(0x00000005,0)"), 1);
}

// The build logs each missing step by name. Called directly, the uninstall removal and the install
// preparation both return kStepNotAvailable.
TEST_F(SetupProcessTest, StepsThisBuildLacksSaySo) {
  uint32_t result = 0;
  Run(INST_OP_UPDATE_INSTALL_PACKAGES, &result);
  for (const char* step : {"UnregisterFiles", "RemoveResidentComponents",
                           "InstallResidentComponents"})
    EXPECT_TRUE(Logged(std::string(step) + " is not available in this build")) << step;
  // A removal does not pass for done.
  EXPECT_EQ(process_.UninstallFiles(0), kStepNotAvailable);
  EXPECT_EQ(process_.InstallPrepare(0), kStepNotAvailable);
}

// The product's installation: the system library chosen by what the system has, earlier
// shortcuts gone, the files, then the product steps in their order; only the files decide.
TEST_F(SetupProcessTest, TheProductInstallationRunsItsStepsInOrder) {
  // The expected sequence after the OleAcc.dll check, with progress calls removed, is the same for
  // both cases.
  const Calls steps = {"env RemoveEarlierShortcuts", "RunUpdate", "apply setup", "apply program",
                       "apply news", "apply vps", "RegisterFiles", "MergeAdminIni",
                       "admin.ini merged", "env RegisterFileTypes", "WriteProductSettings",
                       "ravix4.ini written", "InstallServices", "env InstallServices(installing)",
                       "InstallResidentComponents", "env CreateShortcuts", "WriteUninstallInfo",
                       "env WriteUninstallEntry"};
  struct Case {
    const char* name;
    bool system_has_library;
  };
  for (const Case& c : {Case{"system with OleAcc.dll", true}, Case{"system without", false}}) {
    SCOPED_TRACE(c.name);
    Chain chain;
    chain.state.SetOperation(INST_OP_INSTALL);
    if (c.system_has_library) chain.env.system_files.insert("OleAcc.dll");
    // Whatever the configuration said, the system decides.
    if (!c.system_has_library) chain.env.store().installed_components.Clear(kComponentSysx);
    else chain.env.store().installed_components.Set(kComponentSysx);
    EXPECT_EQ(chain.process.InstallFiles(0), 0u);
    EXPECT_EQ(chain.env.store().installed_components.Test(kComponentSysx), !c.system_has_library);
    const auto first = std::find(chain.calls.begin(), chain.calls.end(), "exists %SYS%\\OleAcc.dll");
    ASSERT_NE(first, chain.calls.end());
    Calls seen;
    // Comparison starts just after the existence check, so only calls made after the choice are
    // compared.
    for (auto it = first + 1; it != chain.calls.end(); ++it)
      if (*it != "ProgressStart" && *it != "ProgressEnd") seen.push_back(*it);
    EXPECT_EQ(seen, steps);
  }
}

TEST_F(SetupProcessTest, TheProductInstallationEndsWithTheFilesResult) {
  struct Case {
    const char* name;
    const char* failing;  // what fails with 5
    uint32_t result;
    bool product_steps;
  };
  const Case cases[] = {
      {"the fetch", "RunUpdate", 5, false},
      {"the program part", "program", 5, false},
      {"admin.ini after the steps", "admin.ini", 5, true},
  };
  // Each case makes one thing fail with 5. A failed fetch or program part stops before the product
  // steps, so there are no shortcuts. A failed admin.ini merge still lets them run, and the files'
  // result is still 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain;
    chain.state.SetOperation(INST_OP_INSTALL);
    if (std::string(c.failing) == "RunUpdate") chain.env.run_update = 5;
    if (std::string(c.failing) == "program") chain.env.apply_results["program"] = 5;
    if (std::string(c.failing) == "admin.ini") chain.env.merge_result = 5;
    EXPECT_EQ(chain.process.InstallFiles(0), c.result);
    const bool shortcuts =
        std::find(chain.calls.begin(), chain.calls.end(), "env CreateShortcuts") != chain.calls.end();
    EXPECT_EQ(shortcuts, c.product_steps);
  }
}

// Only an installation replaces existing services; an update or a repair keeps them.
TEST_F(SetupProcessTest, OnlyAnInstallationReplacesTheServices) {
  // The operation set on the state decides the flag passed to the environment: only
  // INST_OP_INSTALL passes installing.
  for (const int op : {INST_OP_INSTALL, INST_OP_UPDATE, INST_OP_REPAIR}) {
    SCOPED_TRACE(op);
    Chain chain;
    chain.state.SetOperation(op);
    chain.process.InstallServices();
    EXPECT_EQ(chain.calls.back(), op == INST_OP_INSTALL ? "env InstallServices(installing)"
                                                        : "env InstallServices(updating)");
  }
}

// After an installation: the edition's finishing steps.
TEST_F(SetupProcessTest, TheInstallationFinishes) {
  // With default phases, InstallFinish makes exactly one environment call and returns its 0.
  Chain chain;
  EXPECT_EQ(chain.process.InstallFinish(0), 0u);
  EXPECT_EQ(chain.calls, Calls{"env FinishInstallation"});
}

// Network failures move to the next server; when none is left the proxy settings are asked for
// again in the wizard, while other modes end with the last error.
TEST_F(SetupProcessTest, GetUpdateInfoWithRetryWalksTheServers) {
  struct Case {
    const char* name;
    int ui_mode;
    std::vector<uint32_t> rounds;
    int servers, servers_after_reload;
    uint32_t result;
    int proxy_pages;
  };
  // A package error ends the retries at once. In silent mode, running out of servers ends with the
  // last round's error. In the wizard, the proxy page is shown once and the next round succeeds.
  const Case cases[] = {
      {"first server answers", kUiVerySilent, {0}, 2, 2, 0, 0},
      {"second server answers", kUiVerySilent, {0x20000004, 0}, 2, 2, 0, 0},
      {"package error ends at once", kUiVerySilent, {kSetupPackageBroken}, 2, 2, kSetupPackageBroken, 0},
      {"all fail, silent", kUiVerySilent, {0x20000004, 0x20000004, 0x20000006}, 2, 3, 0x20000006, 0},
      {"all fail, wizard asks again", kUiWizard, {0x20000004, 0x20000004, 0}, 1, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupLog log;
    SGW32P state(log);
    // The retry walk applies only to the internet source; the SFX case below makes a single
    // non-fetching read.
    state.DldSrc = kDldSrcInet;
    state.m_nUiMode = c.ui_mode;
    Calls calls;
    ScriptedEnvironment env(calls);
    env.update_info_by_round = c.rounds;
    env.servers_left = c.servers;
    env.servers_after_reload = c.servers_after_reload;
    env.page_answers[ProcessPage::kProxy] = {kPageNext};
    RecordingProcess process(state, env, calls);
    EXPECT_EQ(process.GetUpdateInfoWithRetry(), c.result);
    int proxy_pages = 0, fetches = 0;
    for (const std::string& call : calls) {
      // Page 6 is the proxy page here. Each fetching round must match exactly one scripted result,
      // so the loop stops precisely when the rounds run out.
      proxy_pages += call.rfind("Page 6(", 0) == 0;
      fetches += call == "GetUpdateInfo(fetch,settle)";
    }
    EXPECT_EQ(proxy_pages, c.proxy_pages);
    EXPECT_EQ(fetches, static_cast<int>(c.rounds.size()));
  }
}

TEST_F(SetupProcessTest, WithoutTheInternetTheCatalogueIsReadAsItIs) {
  state_.DldSrc = kDldSrcSfx;
  EXPECT_EQ(process_.GetUpdateInfoWithRetry(), 0u);
  // The single call asks to settle without fetching, and no server is selected.
  EXPECT_EQ(calls_, Calls{"GetUpdateInfo(-,settle)"});
}

TEST_F(SetupProcessTest, MaintenanceSelection) {
  // Outside the wizard the page counts as Next.
  EXPECT_TRUE(process_.MaintenanceSelection());
  EXPECT_EQ(state_.m_strRunTitle, "Ravix! Antivirus");

  // In the wizard: proxy settings and a check come back to the page; Cancel ends the run.
  state_.m_nUiMode = kUiWizard;
  state_.SetOperation(INST_OP_UPDATE);
  env_.page_answers[ProcessPage::kMaintenance] = {kPageProxySettings, kPageCheckForUpdates,
                                                  kPageCancel};
  env_.page_answers[ProcessPage::kProxy] = {kPageNext};
  env_.check_for_update = 0x20000004;
  calls_.clear();
  EXPECT_FALSE(process_.MaintenanceSelection());
  // The maintenance page appears as page 5 and the proxy page as page 6. After proxy settings, the
  // page returns. The failed check is reported and the page returns again; the third answer,
  // Cancel, ends it.
  EXPECT_EQ(calls_, (Calls{"Page 5(0)", "Page 6(0)", "Page 5(0)", "CheckForUpdate",
                           "ReportError(0x20000004,0)", "Page 5(0)"}));
  // Cancel resets the operation to unknown and sets the quit confirmation.
  EXPECT_EQ(state_.m_nOperation, INST_OP_UNKNOWN);
  EXPECT_TRUE(state_.m_bConfirmQuit);

  // A self-extracting set that lacks an installed component's packages offers nothing.
  state_.DldSrc = kDldSrcSfx;
  // Component 7 is installed but its packages are missing from the SFX set. A single message box
  // is then the only call, and no page appears.
  env_.store().installed_components.Set(7);
  env_.store().unavailable_components.Set(7);
  calls_.clear();
  EXPECT_FALSE(process_.MaintenanceSelection());
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].rfind("MessageBox Ravix! Antivirus: This setup does not contain", 0), 0u);
}

// What the proxy page leaves is taken only when the transport can send it: Basic credentials
// join user name and password with ":", so a user name with one is refused, with a message box,
// on both ways to the page.
TEST_F(SetupProcessTest, TheProxyPagesUserNameIsTakenOnlyWhenItCanBeSent) {
  const struct {
    const char* user;
    bool refused;
  } kCases[] = {{"alice", false}, {"DOM\\alice", false}, {"", false}, {"a:b", true}, {":", true}, {"alice:", true}};
  // The same cases run through the maintenance page and through the catalogue refresh, since both
  // lead to the proxy page.
  for (const bool maintenance : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(maintenance ? "maintenance page: " : "catalogue refresh: ") + c.user);
      Chain chain(kUiWizard);
      chain.state.DldSrc = kDldSrcInet;
      // With no connection mode chosen, the wizard reaches the proxy page.
      chain.env.mode = kConnectionNotChosen;
      chain.env.page_answers[ProcessPage::kProxy] = {kPageNext};
      chain.env.page_answers[ProcessPage::kMaintenance] = {kPageProxySettings, kPageCancel};
      // The hook runs when a page is shown and, on the proxy page, fills in the user name and
      // password as if the user had typed them.
      chain.env.page_shown = [&](ProcessPage page) {
        if (page != ProcessPage::kProxy) return;
        chain.state.m_connection.proxy_user = c.user;
        chain.state.m_connection.proxy_password = "pw";
      };
      if (maintenance)
        EXPECT_FALSE(chain.process.MaintenanceSelection());
      else
        EXPECT_EQ(chain.process.GetUpdateInfoWithRetry(), 0u);
      // A refused name clears both fields, so the password "pw" is dropped too. Names with a
      // backslash or an empty name are kept.
      EXPECT_EQ(chain.state.m_connection.proxy_user, c.refused ? "" : c.user);
      EXPECT_EQ(chain.state.m_connection.proxy_password, c.refused ? "" : "pw");
      const std::string box =
          "MessageBox Ravix! Antivirus: The proxy user name cannot contain a colon (\":\"): the proxy could "
          "not tell it from the password.\nThe proxy user name and password are not used.";
      EXPECT_EQ(std::count(chain.calls.begin(), chain.calls.end(), box), c.refused ? 1 : 0);
      bool logged = false;
      for (const LogEntry& entry : chain.log.entries())
        logged |= entry.level == lvl::min &&
                  entry.text == "The proxy user name from the proxy page contains \":\", which Basic "
                                "credentials cannot carry; the proxy credentials are not used";
      EXPECT_EQ(logged, c.refused);
    }
  }
}

// A table of program files of one component: a COM server, a shared library, one that is both
// and one that was in place before the run.
struct RegistrationTable {
  // Each row's name points into names, and table points into rows, list and ranges, so the object
  // is built in place and used by reference, never copied.
  RegistrationTable() {
    for (int i = 0; i < kProgramFileCount; ++i) {
      names[i] = "f" + std::to_string(i) + ".dll";
      rows[i].folder = "%ROPATH%\\";
      rows[i].name = names[i].c_str();
      list[i] = static_cast<uint16_t>(i);
    }
    // Files 3 and 9 are COM servers, 5 is a shared library, and 7 is both; the other rows have no
    // flags and make no calls.
    rows[3].flags = kFileRegistered;
    rows[5].flags = kFileSharedLibrary;
    rows[7].flags = kFileRegistered | kFileSharedLibrary;
    rows[9].flags = kFileRegistered;
    // Only component 0 has files, and its range covers the whole list.
    ranges[0] = {0, static_cast<uint16_t>(kProgramFileCount)};
    table = {rows, list, ranges};
  }
  std::string names[kProgramFileCount];
  ProgramFileRow rows[kProgramFileCount] = {};
  uint16_t list[kProgramFileCount];
  ListRange ranges[kComponentCount] = {};
  ProgramFileTable table;
};

TEST(SetupProcessRegisterFiles, AnUpdateRegistersWhatItInstalledAndAnInstallationAll) {
  const RegistrationTable files;
  struct Case {
    const char* name;
    int operation;
    Calls calls;
  };
  const Case cases[] = {
      {"update", INST_OP_UPDATE,
       {"register C:\\P\\f3.dll as vrqf3.dll", "share C:\\P\\f5.dll", "register C:\\P\\f7.dll",
        "share C:\\P\\f7.dll"}},
      {"install", INST_OP_INSTALL,
       {"register C:\\P\\f3.dll as vrqf3.dll", "share C:\\P\\f5.dll", "register C:\\P\\f7.dll",
        "share C:\\P\\f7.dll", "register C:\\P\\f9.dll"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupLog log;
    SGW32P state(log);
    state.m_nOperation = c.operation;
    Calls calls;
    ScriptedEnvironment env(calls, &files.table);
    // Component 0 is marked installed, so its files are the ones processed.
    env.store().installed_components.Set(0);
    // Bit 9 marks f9.dll as current before the run; an update skips it, and an installation
    // registers it anyway.
    env.store().existing_files.Set(9);  // current before the run
    // A file still waiting for its restart-time move is registered under a prefixed name, giving
    // "as vrqf3.dll".
    env.pending.insert("C:\\P\\f3.dll");  // still to be moved at the restart
    env.failing["share C:\\P\\f5.dll"] = 5;
    env.failing["C:\\P\\f7.dll"] = 0x80004005;
    RecordingProcess process(state, env, calls);
    // The base's RegisterFiles is called directly, bypassing the recording override, so
    // "RegisterFiles" is not among the calls. Although f5's share fails first with 5, the result
    // is f7's registration error 0x80004005. f7 is still shared after that error.
    EXPECT_EQ(process.SetupProcessWin32::RegisterFiles(), 0x80004005u);
    EXPECT_EQ(calls, c.calls);
    std::vector<std::string> lines;
    // Only the file category is compared. Failures appear as "ERROR:" lines carrying their code as
    // eight hex digits.
    for (const LogEntry& entry : log.entries())
      if (entry.category == cat::file) lines.push_back(entry.text);
    std::vector<std::string> expected = {
        "File registered: C:\\P\\f3.dll", "ERROR:Set as shared dll: C:\\P\\f5.dll, code:0x00000005",
        "ERROR:Register file: C:\\P\\f7.dll, code:0x80004005", "File set as shared dll: C:\\P\\f7.dll"};
    if (c.operation == INST_OP_INSTALL) expected.push_back("File registered: C:\\P\\f9.dll");
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
}  // namespace vrq
