// The record of temporary files (system/temporary_files.h) on the real registry and real files:
// what a run's start deletes of what the record names, and what it must leave alone; and that a
// name is recorded before its file is made, only where nothing stands.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/run_state_init.h"
#include "system/file_moves.h"
#include "system/handles.h"
#include "system/temporary_files.h"
#include "tests/native/temp_folder.h"
#include "tests/win/pending_renames_list.h"
#include "tests/win/process_runner.h"

namespace vrq {
namespace {

using test::PathExists;
using test::ReadWholeFile;
using test::WriteWholeFile;

// The record as a test sees and plants it: one REG_DWORD value per path, the maker's id.
class RecordKey {
 public:
  RecordKey() {
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTemporaryFilesKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr), ERROR_SUCCESS);
  }
  ~RecordKey() {
    for (const std::string& path : planted_) RegDeleteValueA(key_, path.c_str());
    RegCloseKey(key_);
  }
  void Plant(const std::string& path, DWORD owner) {
    planted_.push_back(path);
    EXPECT_EQ(RegSetValueExA(key_, path.c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&owner), sizeof owner), ERROR_SUCCESS);
  }
  bool Holds(const std::string& path) const {
    return RegQueryValueExA(key_, path.c_str(), nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
  std::vector<std::string> planted_;
};

// A process that has ended, and one that runs until the test ends it (by its handle).
DWORD EndedProcessId() {
  const ScopedHandle process(
      test::StartProgram(test::ProgramFolder() + "\\sleep_then_exit.exe", {"0", "0"}));
  EXPECT_TRUE(process);
  if (!process) return 0;
  EXPECT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
  return GetProcessId(process.get());
}

TEST(TemporaryFilesRecord, ARunsStartDeletesOnlyWhatTheRecordNamesOfItsOwnFormAndNobodyNeeds) {
  test::TempFolder scratch;
  SetupLog log;
  SGW32P state(log);
  InitialiseRunState(state);
  test::PendingRenames pending_renames;  // put back as it was at the end
  RecordKey record;
  const DWORD ended = EndedProcessId();
  const ScopedHandle running(
      test::StartProgram(test::ProgramFolder() + "\\sleep_then_exit.exe", {"600000", "0"}));
  ASSERT_TRUE(running);
  const DWORD running_id = GetProcessId(running.get());

  enum Owner { kEnded, kThisProcess, kRunning };
  const struct {
    const char* what;
    const char* name;
    bool file;          // the file is there
    bool recorded;      // the record names it
    Owner owner;
    bool pending;       // Windows is to move it at its restart
    bool held;          // someone holds it open, not to be deleted
    bool file_stays;
    bool record_stays;
  } kCases[] = {
      {"left by an ended run", "vrq1A2B.tmp", true, true, kEnded, false, false, false, false},
      {"a working file left by an ended run", "~vr0abcd.tmp", true, true, kEnded, false, false,
       false, false},
      {"left by an ended run whose id is this process's now", "set00FF.tmp", true, true,
       kThisProcess, false, false, false, false},
      {"of a run still going", "vrq2B3C.tmp", true, true, kRunning, false, false, true, true},
      {"waiting for the restart's move", "vrq3C4D.tmp", true, true, kEnded, true, false, true,
       false},
      {"held open by someone", "vrq4D5E.tmp", true, true, kEnded, false, true, true, true},
      {"not a name the engine makes", "explorer.exe", true, true, kEnded, false, false, true,
       false},
      {"not a name the engine makes either", "vrqCrt71.dll", true, true, kEnded, false, false,
       true, false},
      {"gone already", "vrq5E6F.tmp", false, true, kEnded, false, false, false, false},
      {"someone else's of the same form, unrecorded", "vrq1234.tmp", true, false, kEnded, false,
       false, true, false},
  };
  std::vector<ScopedHandle> holds;
  for (const auto& c : kCases) {
    const std::string path = scratch.File(c.name);
    if (c.file) ASSERT_TRUE(WriteWholeFile(path, c.what));
    if (c.recorded)
      record.Plant(path, c.owner == kEnded         ? ended
                         : c.owner == kThisProcess ? GetCurrentProcessId()
                                                   : running_id);
    if (c.pending)
      // In the short form, as the engine hands its moves to Windows.
      ASSERT_TRUE(MoveFileExA(test::ShortPathOf(path).c_str(), scratch.File("moved.dll").c_str(),
                              MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    if (c.held)
      holds.emplace_back(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  RemoveLeftoverTemporaryFiles(state);

  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = scratch.File(c.name);
    EXPECT_EQ(PathExists(path), c.file_stays);
    if (c.file_stays) EXPECT_EQ(ReadWholeFile(path), c.what);
    EXPECT_EQ(record.Holds(path), c.record_stays);
  }
  holds.clear();
  TerminateProcess(running.get(), 0);
}

TEST(TemporaryFilesRecord, ANameIsRecordedBeforeItsFileIsMadeAndOnlyWhereNothingStands) {
  test::TempFolder scratch;
  RecordKey record;
  // Someone else's file, and a name that another process has recorded and not made yet.
  ASSERT_TRUE(WriteWholeFile(scratch.File("taken.tmp"), "someone else's"));
  record.Plant(scratch.File("claimed.tmp"), GetCurrentProcessId() + 4);
  const std::vector<std::string> names = {"taken.tmp", "claimed.tmp", "mine.tmp"};

  std::vector<std::string> offered;
  {
    TemporaryFile temp;
    ASSERT_EQ(temp.Create(scratch.path(), [&](unsigned n) { return names[n]; },
                          static_cast<unsigned>(names.size()),
                          [&](const std::string& path) -> uint32_t {
                            offered.push_back(path);
                            // A run killed here leaves a record of a name nobody else uses.
                            EXPECT_TRUE(record.Holds(path)) << path;
                            EXPECT_FALSE(PathExists(path)) << path;
                            return WriteWholeFile(path, "new") ? 0 : ERROR_WRITE_FAULT;
                          }),
              0u);
    EXPECT_EQ(temp.path(), scratch.File("mine.tmp"));
    EXPECT_EQ(offered, std::vector<std::string>{scratch.File("mine.tmp")});
    EXPECT_TRUE(record.Holds(scratch.File("claimed.tmp"))) << "the other process's record";
    EXPECT_FALSE(record.Holds(scratch.File("taken.tmp")));
    ASSERT_TRUE(MoveFileA(temp.path().c_str(), scratch.File("final.dat").c_str()));
  }
  // Moved into place: nothing to clear any more.
  EXPECT_FALSE(record.Holds(scratch.File("mine.tmp")));
  EXPECT_EQ(ReadWholeFile(scratch.File("taken.tmp")), "someone else's");

  // A file that stays (waiting for a restart, say) stays recorded for the next run to judge.
  std::string kept;
  {
    TemporaryFile temp;
    ASSERT_EQ(TemporaryNameBeside(scratch.File("vrqCrt71.dll"), &temp), 0u);
    kept = temp.path();
    EXPECT_EQ(kept.substr(scratch.path().size() + 1, 3), "vrq");
    EXPECT_FALSE(PathExists(kept)) << "the name is free for the new content";
    EXPECT_TRUE(record.Holds(kept));
    ASSERT_TRUE(WriteWholeFile(kept, "new content"));
  }
  EXPECT_TRUE(record.Holds(kept));
  record.Plant(kept, 0);  // removed again at the end
}

}  // namespace
}  // namespace vrq
