// Program files written in one pass over their package, whatever the table says, and the stock
// of installed files taken once per run: what each look at the program folder must still see.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "base/file_listing.h"
#include "network/error_codes.h"
#include "packages/vpu_package.h"
#include "system/restart_lists.h"
#include "tests/win/pending_renames_list.h"
#include "tests/win/program_installer_fixture.h"

namespace vrq {
namespace {

using test::kCoreFiles;
using test::kTestFiles;
using test::PathExists;
using test::ProgramInstallerTest;
using test::ReadWholeFile;
using test::TestProgramFiles;
using test::WriteWholeFile;

class ProgramInstallerPassTest : public ProgramInstallerTest {
 protected:
  // The rows as the test table has them, to be changed by the test.
  std::vector<ProgramFileRow> Rows() const {
    return std::vector<ProgramFileRow>(files_.table()->rows,
                                       files_.table()->rows + kProgramFileCount);
  }
  // Working files ("*.tmp") in the program folder and its "GERMAN" folder.
  std::vector<std::string> WorkingFiles() const {
    std::vector<std::string> found = ListFiles(Expand("%ROPATH%"), "", ".tmp");
    for (const std::string& name : ListFiles(Expand("%ROPATH%", "GERMAN"), "", ".tmp"))
      found.push_back("GERMAN\\" + name);
    return found;
  }
};

// Files of about 100 KiB, so that the stream's blocks and the progress pieces cut through them,
// two empty ones and one in a folder the installation makes; the payload holds them in the
// reverse order of their rows, and one of them is in place already. One inflation of the package
// writes all the others, in payload order.
TEST_F(ProgramInstallerPassTest, EachPackageIsInflatedOnceWhateverTheOrderOfItsRows) {
  for (int row = 0; row < kTestFiles; ++row)
    files_.contents[row] = TestProgramFiles::Content(row, 'B', 100 * 1024 + 999 * row);
  files_.contents[3].clear();
  files_.contents[17].clear();
  files_.folders[21] = "%ROPATH%\\GERMAN\\";
  files_.Finish();
  std::vector<ProgramFileRow> rows = Rows();
  std::vector<uint8_t> payload;
  uint64_t total = 0;
  for (int row = kTestFiles - 1; row >= 0; --row) {
    rows[row].offset = static_cast<uint32_t>(payload.size());
    payload.insert(payload.end(), files_.contents[row].begin(), files_.contents[row].end());
    if (row != 7) total += files_.contents[row].size();
  }
  WriteWholeFile(PathOf(7), files_.contents[7]);

  ProgramInstaller& installer = InstallerWithRows(rows, payload);
  int passes = 0;
  installer.set_package_reader([&](const std::string& path, const PayloadSink& sink) {
    ++passes;
    return StreamFullPackage(path, sink);
  });
  ASSERT_EQ(installer.Extract(), 0u);

  EXPECT_EQ(passes, 1);
  EXPECT_EQ(InstalledAsInTable(), kTestFiles);
  EXPECT_EQ(ReadWholeFile(PathOf(3)), "");
  EXPECT_EQ(WorkingFiles(), std::vector<std::string>());
  EXPECT_EQ(CountLogged("Extracting from rx_pro_core-1f2.vpu (1)"), 1);
  EXPECT_TRUE(Logged("program: installed 29 files (" + std::to_string(total) +
                     " bytes), removed 0 files"));
  // Each file's name, then its pieces, which add up to its size, from the last row to the first.
  std::vector<std::string> order;
  std::map<std::string, int64_t> bytes;
  for (size_t i = 1; i < progress_.size(); ++i) {
    const std::string& entry = progress_[i];
    if (entry.rfind("3:0:", 0) == 0) order.push_back(entry.substr(4));
    else if (entry.rfind("6:", 0) == 0 && !order.empty())
      bytes[order.back()] += std::stoll(entry.substr(2));
  }
  std::vector<std::string> expected;
  for (int row = kTestFiles - 1; row >= 0; --row)
    if (row != 7) expected.push_back(files_.names[row]);
  EXPECT_EQ(order, expected);
  for (int row = 0; row < kTestFiles; ++row)
    EXPECT_EQ(bytes[files_.names[row]],
              row == 7 ? 0 : static_cast<int64_t>(files_.contents[row].size())) << row;
}

// A table that does not fit its package: rows reaching beyond the payload, or sharing bytes.
// The package is broken, the files before the hostile one in the payload are in place, and no
// working file is left, also not the one begun for a row that runs past the end.
TEST_F(ProgramInstallerPassTest, AHostileRowTableIsABrokenPackageAndLeavesNoWorkingFile) {
  files_.folders[29] = "%ROPATH%\\GERMAN\\";
  files_.Finish();
  const std::vector<uint8_t> payload = files_.CorePayload();
  const uint32_t end = static_cast<uint32_t>(payload.size());
  ASSERT_EQ(end, 64u * kTestFiles);
  const struct {
    const char* description;
    int row;
    uint32_t offset, size;
    int in_place;  // files with the table's content afterwards
  } cases[] = {
      {"the last file runs one byte past the payload", 29, 29 * 64, 65, 29},
      {"a file wholly beyond the payload", 12, end + 64, 64, 29},
      {"a file near 4 GiB", 12, 0xFFFFFFC0u, 0x80, 29},
      {"a file sharing bytes with the one before it", 12, 11 * 64 + 10, 64, 0},
      {"a file sharing all its bytes with another", 12, 0, 64, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    for (int row = 0; row < kTestFiles; ++row) DeleteFileA(PathOf(row).c_str());
    std::vector<ProgramFileRow> rows = Rows();
    rows[c.row].offset = c.offset;
    rows[c.row].size = c.size;
    ProgramInstaller& installer = InstallerWithRows(rows, payload);
    EXPECT_EQ(installer.Extract(), kSetupPackageBroken);
    EXPECT_TRUE(Logged("Extract: tried to extract '" + files_.names[c.row] +
                       "' from pkg 'rx_pro_core' but failed miserably."));
    EXPECT_EQ(InstalledAsInTable(), c.in_place);
    EXPECT_FALSE(PathExists(PathOf(c.row)));
    EXPECT_EQ(WorkingFiles(), std::vector<std::string>());
  }
}

// The engine takes stock at the start of the run; installing uses it and looks again only at
// what the run's removals changed. Here the deselected "corepro" component has a row naming the
// core's file05.dll: its removal takes the core's file, which must then be installed again.
TEST_F(ProgramInstallerPassTest, StockIsTakenOncePerRunAndAgainForWhatTheRunRemoved) {
  files_.names[25] = files_.names[5];
  files_.Finish();
  for (int row = 0; row < kTestFiles; ++row)
    if (row != 25) WriteWholeFile(PathOf(row), files_.contents[row]);

  ProgramInstaller& installer = Installer();
  installer.installed_components.ClearAll();
  installer.SetExistingFilesBitmap();
  EXPECT_TRUE(Logged("SetExistingFilesBitmap: 451->30->29"));
  installer.installed_components.Clear(1);
  ASSERT_EQ(installer.Extract(), 0u);

  EXPECT_EQ(CountLogged("SetExistingFilesBitmap:"), 1);
  EXPECT_EQ(ReadWholeFile(PathOf(5)), files_.contents[5]);
  EXPECT_TRUE(Logged("program: installed 1 files (64 bytes), removed 10 files"));
  for (int row = kCoreFiles; row < kTestFiles; ++row) {
    if (row != 25) EXPECT_FALSE(PathExists(PathOf(row))) << row;
  }
}

// What one listing of each folder tells must be what asking for each file told: names in any
// case, a folder that bears a file's name, a folder that is not there, a ".sum" in capitals.
TEST_F(ProgramInstallerPassTest, PresenceFromOneListingPerFolderIsWhatEachLookupWouldSay) {
  files_.folders[21] = "%ROPATH%\\GERMAN\\";  // not there
  files_.folders[22] = "%ROPATH%\\DUTCH\\";
  files_.Finish();
  const std::string ropath = Expand("%ROPATH%");
  WriteWholeFile(ropath + "\\FILE01.DLL", files_.contents[1]);
  ASSERT_EQ(CreateFolderPath(PathOf(2)), 0u);
  WriteWholeFile(PathOf(13), "an older content\n");
  WriteWholeFile(ropath + "\\FILE13.DLL.SUM", "[PermaPatch]\r\nProduct=rx_pro\r\n");
  ASSERT_EQ(CreateFolderPath(Expand("%ROPATH%\\DUTCH")), 0u);
  WriteWholeFile(PathOf(22), files_.contents[22]);
  for (int i = 0; i < 200; ++i)
    WriteWholeFile(ropath + "\\unrelated" + std::to_string(i) + ".txt", "x");

  ProgramInstaller& installer = Installer();
  installer.SetExistingFilesBitmap();
  EXPECT_TRUE(Logged("SetExistingFilesBitmap: 451->3->2"));
  for (int row : {1, 22}) EXPECT_TRUE(installer.existing_files.Test(row)) << row;
  for (int row : {2, 13, 21}) EXPECT_FALSE(installer.existing_files.Test(row)) << row;
  EXPECT_FALSE(PathExists(ropath + "\\FILE13.DLL.SUM")) << "a hot fix that vouches for nothing";
}

// Windows' own list of restart-time work, read once per stock-taking: a file it is to delete is
// not present and its new content waits for the restart too; a listed file of another name
// changes nothing.
TEST_F(ProgramInstallerPassTest, AFileWindowsIsToRemoveAtTheRestartIsNotTakenAsPresent) {
  test::PendingRenames restore;
  state_.m_osFlags = kOsNt | kOsWinXpOrLater;  // Windows' list is PendingFileRenameOperations
  files_.Finish();
  for (int row : {11, 12}) WriteWholeFile(PathOf(row), files_.contents[row]);
  const std::string other = Expand("%ROPATH%", "other.tmp");
  WriteWholeFile(other, "x");
  // In the short form, as this program hands its own deletions to Windows.
  for (const std::string& path : {PathOf(12), other})
    ASSERT_TRUE(MoveFileExA(test::ShortPathOf(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));

  ProgramInstaller& installer = Installer();
  installer.SetExistingFilesBitmap();
  EXPECT_TRUE(Logged("SetExistingFilesBitmap: 451->1->1"));
  ASSERT_EQ(installer.Extract(), 0u);
  EXPECT_TRUE(Logged("program: installed 29 files (1856 bytes), removed 0 files"));
  ASSERT_EQ(state_.m_restartLists.moves.size(), 1u);
  EXPECT_TRUE(SamePathText(state_.m_restartLists.moves[0].destination, PathOf(12)) ||
              NameHasEnds(state_.m_restartLists.moves[0].destination, "", "\\file12.dll"));
  EXPECT_EQ(ReadWholeFile(state_.m_restartLists.moves[0].source), files_.contents[12]);
}

}  // namespace
}  // namespace vrq
