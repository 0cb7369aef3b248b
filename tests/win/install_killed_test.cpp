// An installation killed in the middle of writing a file leaves every program file whole, old or
// new, and the next run finishes it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "system/file_tree.h"
#include "system/handles.h"
#include "tests/native/temp_folder.h"
#include "tests/win/process_runner.h"
#include "tests/win/test_program_files.h"
#include "update/extract_one_file.h"

namespace vrq {
namespace {

using test::kTestFiles;
using test::ReadWholeFile;
using test::TestProgramFiles;
using test::WriteWholeFile;

// Sixteen pieces of extraction each.
constexpr size_t kFileBytes = 16 * kExtractPieceBytes;
constexpr char kEventName[] = "vrq-install-killed-test";

// The files of `folder` whose size lies strictly between 0 and kFileBytes: content on its way.
std::vector<std::string> PartFiles(const std::string& folder) {
  std::vector<std::string> part;
  for (const std::string& name : FilesInFolder(folder)) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(JoinPath(folder, name).c_str(), GetFileExInfoStandard, &data))
      continue;
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size > 0 && size < kFileBytes) part.push_back(name);
  }
  return part;
}

TEST(InstallKilledHalfWay, EveryFileIsOldOrNewAndTheNextRunFinishes) {
  test::TempFolder scratch;
  const std::string program = scratch.File("Ravix");
  const std::string storage = scratch.File("storage");
  ASSERT_EQ(CreateFolderPath(program + "\\Setup"), 0u);
  ASSERT_EQ(CreateFolderPath(storage), 0u);
  const TestProgramFiles old_files('A', kFileBytes), new_files('B', kFileBytes);
  ASSERT_TRUE(test::WriteCorePackage(new_files, program + "\\Setup"));
  const ScopedHandle reached(CreateEventA(nullptr, TRUE, FALSE, kEventName));
  ASSERT_TRUE(reached);
  const std::string runner = test::ProgramFolder() + "\\extract_runner.exe";
  auto path_of = [&](int row) { return JoinPath(program, new_files.names[row]); };
  auto is_target = [&](const std::string& name) {
    for (int row = 0; row < kTestFiles; ++row)
      if (new_files.names[row] == name) return true;
    return false;
  };

  // Each round starts from the old version and kills the run while it writes one file, a
  // little further into it each time.
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    for (int row = 0; row < kTestFiles; ++row) WriteWholeFile(path_of(row), old_files.contents[row]);
    ResetEvent(reached.get());
    const int file = 2 + 2 * round;
    const int piece = 1 + round;
    const ScopedHandle run(test::StartProgram(
        runner, {program, storage, std::to_string(kFileBytes), std::to_string(file),
                 std::to_string(piece), kEventName}));
    ASSERT_TRUE(run);
    HANDLE either[] = {reached.get(), run.get()};
    ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, 60000), WAIT_OBJECT_0)
        << "the run ended or did not reach the file";
    // The new content is on its way: part of it is on disk (a bounded look).
    std::vector<std::string> part;
    for (int look = 0; look < 500 && part.empty(); ++look) {
      part = PartFiles(program);
      if (part.empty()) Sleep(10);
    }
    ASSERT_EQ(part.size(), 1u) << "one file partly written";
    TerminateProcess(run.get(), 9);
    ASSERT_EQ(WaitForSingleObject(run.get(), 60000), WAIT_OBJECT_0);

    int replaced = 0;
    for (int row = 0; row < kTestFiles; ++row) {
      const std::string content = ReadWholeFile(path_of(row));
      const bool is_new = content == new_files.contents[row];
      EXPECT_TRUE(is_new || content == old_files.contents[row])
          << new_files.names[row] << " holds " << content.size() << " bytes of neither version";
      replaced += is_new;
    }
    EXPECT_EQ(replaced, file) << "the files before the one at work are new, the rest old";
    // What the killed run was writing stays as a working file of its own; it goes before the
    // next round so that the next look finds the next one.
    for (const std::string& name : FilesInFolder(program))
      if (!is_target(name)) DeleteFileA(JoinPath(program, name).c_str());
  }

  const test::ProcessResult finish = test::RunProgram(
      runner, {program, storage, std::to_string(kFileBytes), "-1", "0", kEventName});
  ASSERT_TRUE(finish.started);
  EXPECT_EQ(finish.exit_code, 0u);
  for (int row = 0; row < kTestFiles; ++row)
    EXPECT_EQ(ReadWholeFile(path_of(row)) == new_files.contents[row], true) << new_files.names[row];
  for (const std::string& name : FilesInFolder(program))
    EXPECT_TRUE(is_target(name)) << name << " left behind";
}

}  // namespace
}  // namespace vrq
