// Runs killed while new content waited beside its destination outside the program folder: the
// real engine's update killed once B's system library sits beside its place in the system
// folder (the test build's hold, tests/hooks/placing_hold_hook_win.cpp), and an installation
// killed while it writes a working file. The next run's start removes what they left, and
// nothing else: someone else's file of the same form stays, and so does the new content that
// Windows is to move at its restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "config/path_variables.h"
#include "engine/run_state_init.h"
#include "system/file_tree.h"
#include "system/handles.h"
#include "system/temporary_files.h"
#include "system/temporary_names.h"
#include "tests/win/hook_hold.h"
#include "tests/win/engine_update_fixture.h"
#include "tests/win/pending_renames_list.h"
#include "tests/win/process_runner.h"
#include "tests/win/test_program_files.h"
#include "update/extract_one_file.h"
#include "tests/win/wine_machine.h"

namespace vrq {
namespace {

using test::SystemFolder;
using test::RestartWindows;

using test::EngineUpdateTest;
using test::ReadWholeFile;
using test::WriteWholeFile;

constexpr DWORD kWaitMs = 300000;

// While it stands, the engine holds once the new content of the named file waits beside it.
struct PlacingHold : test::HookHold {
  PlacingHold(const std::string& name, const std::string& file)
      : HookHold("VRQ_PLACING_HOLD", "VRQ_PLACING_HOLD_FILE", name, file) {}
};

// The engine's "%SYS%": the 32-bit system folder where there is one.
std::string EnginesSystemFolder() {
  SetupLog log;
  SGW32P state(log);
  InitialiseRunState(state);
  return ExpandPath(state, "%SYS%");
}

// The files of the folder with names of the engine's temporary forms, sorted.
std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : FilesInFolder(folder))
    if (IsOwnTemporaryName(name)) found.push_back(JoinPath(folder, name));
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> Added(const std::vector<std::string>& before,
                               const std::vector<std::string>& after) {
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  return added;
}

bool IsRecorded(const std::string& path) {
  RegKey key;
  return key.Open(HKEY_LOCAL_MACHINE, kTemporaryFilesKey) == 0 &&
         RegQueryValueExA(key.get(), path.c_str(), nullptr, nullptr, nullptr, nullptr) ==
             ERROR_SUCCESS;
}

bool WaitsForTheRestart(const std::string& path) {
  const test::PendingRenames pending;
  const std::vector<std::string> sources = pending.Sources();
  const std::string native = "\\??\\" + test::UpperCase(test::ShortPathOf(path));
  return std::find(sources.begin(), sources.end(), native) != sources.end();
}

// An installation of the test program files into `folder`, killed while the first file's
// working file holds one piece: that working file, left behind.
std::string KilledInstallationsWorkingFile(const std::string& folder, const std::string& storage) {
  const std::string event = "vrq-temporary-files-install-" + std::to_string(GetCurrentProcessId());
  const ScopedHandle reached(CreateEventA(nullptr, TRUE, FALSE, event.c_str()));
  EXPECT_TRUE(reached);
  constexpr size_t kFileBytes = 4 * kExtractPieceBytes;
  EXPECT_EQ(CreateFolderPath(folder + "\\Setup"), 0u);
  EXPECT_TRUE(test::WriteCorePackage(test::TestProgramFiles('B', kFileBytes), folder + "\\Setup"));
  const std::vector<std::string> before = TemporaryFilesIn(folder);
  const ScopedHandle run(test::StartProgram(
      test::ProgramFolder() + "\\extract_runner.exe",
      {folder, storage, std::to_string(kFileBytes), "0", "1", event}));
  EXPECT_TRUE(run);
  if (!reached || !run) return "";
  HANDLE either[] = {reached.get(), run.get()};
  EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, kWaitMs), WAIT_OBJECT_0)
      << "the installation ended or did not reach the file";
  EXPECT_TRUE(TerminateProcess(run.get(), 1));
  EXPECT_EQ(WaitForSingleObject(run.get(), kWaitMs), WAIT_OBJECT_0);
  const std::vector<std::string> left = Added(before, TemporaryFilesIn(folder));
  EXPECT_EQ(left.size(), 1u);
  return left.empty() ? "" : left[0];
}

TEST_F(EngineUpdateTest, WhatKilledRunsLeftBesideTheirTargetsGoesAtTheNextStartAndNothingElse) {
  PublishB();
  InstallA();
  UseEngineOfB();
  test::PendingRenames pending_renames;  // put back as it was, unless the restart did the work
  const std::string system = EnginesSystemFolder();
  const std::string library = system + "\\vrqCrt71.dll";
  const std::string library_b = ReadWholeFile(releases_ + "\\B\\files\\SYS\\vrqCrt71.dll");
  ASSERT_TRUE(test::PathExists(library)) << "A's library, installed";
  ASSERT_FALSE(ReadWholeFile(library) == library_b) << "A's library differs from B's";
  // Another program's file of the engine's form, beside the library.
  const std::string unrelated = system + "\\vrq1234.tmp";
  ASSERT_TRUE(WriteWholeFile(unrelated, "not the engine's"));
  const std::vector<std::string> before = TemporaryFilesIn(system);

  // The update killed while B's library waits beside its place.
  std::string placed;
  {
    const std::string name = "vrq-temporary-files-" + std::to_string(GetCurrentProcessId());
    const ScopedHandle held(CreateEventA(nullptr, TRUE, FALSE, (name + ".held").c_str()));
    ASSERT_TRUE(held);
    const PlacingHold hold(name, "vrqCrt71.dll");
    const ScopedHandle engine(StartEngine({"/update", "/verysilent"}, UiEnvironment("ok")));
    ASSERT_TRUE(engine);
    HANDLE either[] = {held.get(), engine.get()};
    ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, kWaitMs), WAIT_OBJECT_0)
        << "the engine ended or did not reach the library\n" << SetupLogText();
    ASSERT_TRUE(TerminateProcess(engine.get(), 1));
    ASSERT_EQ(WaitForSingleObject(engine.get(), kWaitMs), WAIT_OBJECT_0);
    const std::vector<std::string> added = Added(before, TemporaryFilesIn(system));
    ASSERT_EQ(added.size(), 1u);
    placed = added[0];
  }
  EXPECT_TRUE(ReadWholeFile(placed) == library_b) << "B's library is what waits";
  EXPECT_TRUE(IsRecorded(placed));
  EXPECT_FALSE(WaitsForTheRestart(placed)) << "nothing would ever move or remove it";

  // An installation into another folder outside the program folder, killed while it writes.
  const std::string folder = scratch_.File("elsewhere");
  ASSERT_EQ(CreateFolderPath(folder), 0u);
  ASSERT_EQ(CreateFolderPath(scratch_.File("install-storage")), 0u);
  const std::string working = KilledInstallationsWorkingFile(folder, scratch_.File("install-storage"));
  ASSERT_FALSE(working.empty());
  EXPECT_TRUE(IsRecorded(working));

  // The update again, to its end: it takes B's library to the restart.
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000000u) << SetupLogText();
  EXPECT_FALSE(test::PathExists(placed)) << placed;
  EXPECT_FALSE(test::PathExists(working)) << working;
  EXPECT_FALSE(IsRecorded(placed));
  EXPECT_FALSE(IsRecorded(working));
  EXPECT_EQ(ReadWholeFile(unrelated), "not the engine's");
  const std::vector<std::string> waiting = Added(before, TemporaryFilesIn(system));
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_TRUE(ReadWholeFile(waiting[0]) == library_b) << waiting[0];
  EXPECT_TRUE(WaitsForTheRestart(waiting[0]));

  // A run before the restart leaves the content that the restart is to move.
  EXPECT_EQ(RunEngine({"/checkpushreq", "not-a-request"}), 0x20000001u) << SetupLogText();
  EXPECT_TRUE(ReadWholeFile(waiting[0]) == library_b) << waiting[0];
  EXPECT_EQ(ReadWholeFile(unrelated), "not the engine's");

  RestartWindows();
  pending_renames.Keep();
  EXPECT_TRUE(ReadWholeFile(library) == library_b) << "the restart put B's library in place";
  EXPECT_FALSE(test::PathExists(waiting[0]));
  DeleteFileA(unrelated.c_str());
}

}  // namespace
}  // namespace vrq
