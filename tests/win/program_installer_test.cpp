// Installing program files into a scratch program folder on the real file system: what counts
// as present and current, what is installed, replaced at once, left to the restart or removed.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/file_actions.h"
#include "base/file_listing.h"
#include "base/path_join.h"
#include "config/path_variables.h"
#include "network/error_codes.h"
#include "packages/vpu_package.h"
#include "publisher/dsa_sign.h"
#include "signature/md5.h"
#include "system/file_tree.h"
#include "system/file_version.h"
#include "system/handles.h"
#include "system/restart_lists.h"
#include "tests/native/demo_key.h"
#include "tests/native/temp_folder.h"
#include "tests/win/test_program_files.h"
#include "tests/win/program_installer_fixture.h"
#include "update/program_installer.h"

namespace vrq {
namespace {

using test::kCoreFiles;
using test::ProgramInstallerTest;
using test::kTestFiles;
using test::PathExists;
using test::ReadWholeFile;
using test::TestProgramFiles;
using test::WriteWholeFile;

TEST_F(ProgramInstallerTest, InstallsEveryFileOfTheComponentsWithTheTablesContentAndTime) {
  ProgramInstaller& installer = Installer();
  ASSERT_EQ(installer.Extract(), 0u);

  // After one Extract, every row of both components has the table's content.
  EXPECT_EQ(InstalledAsInTable(), kTestFiles);
  for (int row : {0, 29}) {
    int64_t seconds = 0;
    ASSERT_TRUE(FileModificationTime(PathOf(row), &seconds));
    // Installed files carry the table's modification time, not the time they were written. The
    // first and last rows are checked.
    EXPECT_EQ(seconds, test::kTestFileTime);
  }
  EXPECT_TRUE(state_.m_bSomethingDone);
  EXPECT_FALSE(state_.m_bNeedReboot);
  EXPECT_TRUE(state_.m_restartLists.empty());
  EXPECT_TRUE(Logged("Extracting from rx_pro_core-1f2.vpu (1)"));
  // Thirty files of 64 bytes each give the 1920-byte total.
  EXPECT_TRUE(Logged("program: installed 30 files (1920 bytes), removed 0 files"));
  // The byte total first, then each file's name and size.
  ASSERT_EQ(progress_.size(), 1u + 2 * kTestFiles);
  // Progress entries read code:value:text. Code 5 announces the byte total, then each file gives a
  // code 3 entry with its name and a code 6 entry with its size. That makes 1 + 2 × 30 = 61
  // entries.
  EXPECT_EQ(progress_[0], "5:1920:");
  EXPECT_EQ(progress_[1], "3:0:file00.dll");
  EXPECT_EQ(progress_[2], "6:64:");

  // A second run finds everything in place.
  progress_.clear();
  // A new installer over the same folder finds all 30 files present and all 30 current, so nothing
  // is written.
  ASSERT_EQ(Installer().Extract(), 0u);
  EXPECT_TRUE(Logged("SetExistingFilesBitmap: 451->30->30"));
  EXPECT_TRUE(Logged("program: installed 0 files (0 bytes), removed 0 files"));
}

TEST_F(ProgramInstallerTest, TakesStockOfCurrentChangedPatchedAndPendingFiles) {
  state_.m_nOperation = INST_OP_UPDATE;
  // Every row is a data file replaced at once, except row 15.
  for (int row = 0; row < kTestFiles; ++row) files_.flags[row] = kFileDataReplacedAtOnce;
  files_.flags[15] = 0;  // a library: replaced at the restart during an update
  files_.Finish();
  const std::string old_content = "the content of an older version\n";
  // Rows 0-9 and 15 get the table's content and rows 10-14 an older one. Rows 16-29 are absent.
  for (int row = 0; row < 16; ++row)
    WriteWholeFile(PathOf(row), row < 10 || row == 15 ? files_.contents[row] : old_content);
  // Row 13 carries a hot fix for this build; row 14 one for the build before.
  for (int row : {13, 14}) {
    // The hot fix names a build and the MD5 of the old content. Row 13's build matches this one;
    // row 14's does not.
    const std::string sum = PathOf(row) + ".sum";
    WriteWholeFile(sum, "[PermaPatch]\r\nProduct=rx_pro\r\nBuild=" +
                            std::string(row == 13 ? "549" : "548") + "\r\nMD5=" +
                            DigestHex(DigestBuffer(old_content.data(), old_content.size())) +
                            "\r\n");
    // An empty return means the signature was appended.
    ASSERT_EQ(AppendTextSignature(sum, test::DemoKey()), "");
  }
  // Row 15 is current but waits to be replaced at the restart by something else.
  const std::string waiting = Expand("%ROPATH%", "waiting.tmp");
  WriteWholeFile(waiting, "what the restart was to bring\n");
  // A pending restart move pairs row 15's path with waiting.tmp.
  state_.m_restartLists.moves.push_back({PathOf(15), waiting});

  ProgramInstaller& installer = Installer();
  // With no component marked, SetExistingFilesBitmap decides the components from the files it
  // finds.
  installer.installed_components.ClearAll();
  installer.SetExistingFilesBitmap();
  // Present: rows 0-14; current: rows 0-9 and the patched row 13.
  EXPECT_TRUE(Logged("SetExistingFilesBitmap: 451->15->11"));
  EXPECT_TRUE(installer.installed_components.Test(0));
  EXPECT_FALSE(installer.installed_components.Test(1)) << "no present file of corepro";
  // The hot fix for another build is deleted during stock-taking; the matching one stays.
  EXPECT_FALSE(PathExists(PathOf(14) + ".sum"));
  EXPECT_TRUE(PathExists(PathOf(13) + ".sum"));

  // Component 1 is marked again so that Extract installs its rows too.
  installer.installed_components.Set(1);
  ASSERT_EQ(installer.Extract(), 0u);
  // The 19 files are rows 10-12, 14 and 16-29 (18 files) plus row 15's content staged for the
  // restart. At 64 bytes each that is 1216 bytes. Row 13 is skipped.
  EXPECT_TRUE(Logged("program: installed 19 files (1216 bytes), removed 0 files"));
  // The patched content stays because the hot fix vouches for it.
  EXPECT_EQ(ReadWholeFile(PathOf(13)), old_content);
  for (int row : {10, 11, 12, 14, 16, 19, 20, 29})
    EXPECT_EQ(ReadWholeFile(PathOf(row)), files_.contents[row]) << row;
  // The library's new content took the place of what waited for the restart.
  ASSERT_EQ(state_.m_restartLists.moves.size(), 1u);
  // Row 15's new content became the source of the single restart move. The file that waited before
  // was deleted.
  EXPECT_EQ(ReadWholeFile(state_.m_restartLists.moves[0].source), files_.contents[15]);
  EXPECT_FALSE(PathExists(waiting));
  EXPECT_TRUE(state_.m_bNeedReboot);
}

TEST_F(ProgramInstallerTest, DuringAnUpdateLibrariesWaitForTheRestartAndDataFilesGoAtOnce) {
  state_.m_nOperation = INST_OP_UPDATE;
  // Row 3 is a data file replaced at once. Row 2 keeps the default flags, so during an update it
  // waits for the restart.
  files_.flags[3] = kFileDataReplacedAtOnce;
  files_.Finish();
  for (int row = 0; row < kTestFiles; ++row)
    WriteWholeFile(PathOf(row), row == 2 || row == 3 ? "old\n" : files_.contents[row]);

  ASSERT_EQ(Installer().Extract(), 0u);
  EXPECT_EQ(ReadWholeFile(PathOf(3)), files_.contents[3]);
  EXPECT_EQ(ReadWholeFile(PathOf(2)), "old\n");
  ASSERT_EQ(state_.m_restartLists.moves.size(), 1u);
  // The destination may be recorded in long or short form, so either the full path or the
  // file-name tail must match.
  EXPECT_TRUE(SamePathText(state_.m_restartLists.moves[0].destination, PathOf(2)) ||
              NameHasEnds(state_.m_restartLists.moves[0].destination, "", "\\file02.dll"));
  EXPECT_EQ(ReadWholeFile(state_.m_restartLists.moves[0].source), files_.contents[2]);
  EXPECT_TRUE(state_.m_bNeedReboot);

  // The same update with "/overwrite" replaces the library at once.
  state_.m_restartLists = RestartLists();
  state_.m_bNeedReboot = false;
  // With overwrite set, even a library is replaced at once and nothing waits for a restart.
  state_.m_bOverwrite = true;
  WriteWholeFile(PathOf(2), "old\n");
  ASSERT_EQ(Installer().Extract(), 0u);
  EXPECT_EQ(ReadWholeFile(PathOf(2)), files_.contents[2]);
  EXPECT_TRUE(state_.m_restartLists.empty());
  EXPECT_FALSE(state_.m_bNeedReboot);
}

TEST_F(ProgramInstallerTest, OverwriteStopsBeforeAnyChangeWhenAFileIsHeldOpen) {
  state_.m_bOverwrite = true;
  for (int row = 0; row < kTestFiles; ++row) WriteWholeFile(PathOf(row), "old\n");
  // Share mode 0 makes every other open of row 17 fail while this handle lives.
  const ScopedHandle held(CreateFileA(PathOf(17).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);

  // All rows hold "old", so each would be replaced. The lock is found before any write, so no row
  // gets the table's content and nothing is marked done.
  EXPECT_EQ(Installer().Extract(), kSetupFilesLocked);
  EXPECT_TRUE(Logged("Locked file, can't overwrite: '" + PathOf(17) + "'"));
  EXPECT_EQ(InstalledAsInTable(), 0);
  EXPECT_FALSE(state_.m_bSomethingDone);
}

TEST_F(ProgramInstallerTest, RemovesTheFilesOfDeselectedComponentsButNotSharedSystemFiles) {
  // Row 25 is marked never to be removed.
  files_.flags[25] = kFileNeverRemoved;
  files_.Finish();
  for (int row = 0; row < kTestFiles; ++row) WriteWholeFile(PathOf(row), files_.contents[row]);

  // Without component 1, its rows are removed except row 25, which gives 9 removals.
  ASSERT_EQ(Installer(/*with_corepro=*/false).Extract(), 0u);
  for (int row = kCoreFiles; row < kTestFiles; ++row)
    EXPECT_EQ(PathExists(PathOf(row)), row == 25) << row;
  EXPECT_EQ(InstalledAsInTable(), kCoreFiles + 1);
  EXPECT_TRUE(Logged("Removing obsolete program file: " + PathOf(20)));
  EXPECT_TRUE(Logged("program: installed 0 files (0 bytes), removed 9 files"));
}

TEST_F(ProgramInstallerTest, ABrokenOrMissingPackageStopsWithTheFilesBeforeInstalled) {
  ProgramInstaller& installer = Installer();
  // The package says row 4 is something else than the table does.
  std::vector<uint8_t> payload = files_.CorePayload();
  // Flipping one bit inside row 4's 64 bytes makes its extracted content differ from the table.
  payload[4 * 64 + 10] ^= 0x20;
  const std::string package = Expand("%SETUPPATH%", "rx_pro_core-1f2.vpu");
  ASSERT_TRUE(SaveFullPackage(package, payload.data(), payload.size()));

  // Extraction stops at row 4. Rows 0-3 are in place, row 4 is absent and its working file is
  // gone.
  EXPECT_EQ(installer.Extract(), kSetupPackageBroken);
  EXPECT_TRUE(Logged("Extract: tried to extract 'file04.dll' from pkg 'rx_pro_core' but failed "
                     "miserably."));
  EXPECT_EQ(InstalledAsInTable(), 4);
  EXPECT_FALSE(PathExists(PathOf(4)));
  EXPECT_EQ(StrayFiles(), std::vector<std::string>()) << "the failed working file is removed";

  ASSERT_TRUE(DeleteFileA(package.c_str()));
  // A missing package gives the same error as a broken one.
  EXPECT_EQ(installer.Extract(), kSetupPackageBroken);
  EXPECT_TRUE(Logged("Extracting from rx_pro_core-1f2.vpu (0)"));
}

TEST_F(ProgramInstallerTest, ANameThatLeavesItsFolderIsRefused) {
  // A parent step, a drive-relative name and a rooted name would each place the file outside its
  // folder. Each is refused with 123, and nothing appears at either place.
  for (const char* name : {"..\\escaped.dll", "C:escaped.dll", "\\escaped.dll"}) {
    SCOPED_TRACE(name);
    files_.names[5] = name;
    ProgramInstaller& installer = Installer();
    EXPECT_EQ(installer.Extract(), 123u);
    EXPECT_FALSE(PathExists(scratch_.File("escaped.dll")));
    EXPECT_FALSE(PathExists(Expand("%ROPATH%", "escaped.dll")));
  }
}

TEST_F(ProgramInstallerTest, APresentCurrentFileIsSkippedUnwrittenAndSystemFilesReachTheCache) {
  ProgramInstaller& installer = Installer();
  WriteWholeFile(PathOf(6), files_.contents[6]);
  // Nothing is extracted for it: a payload that no file of the table would pass is never read.
  std::vector<uint8_t> unreadable = files_.CorePayload();
  for (uint8_t& byte : unreadable) byte ^= 0xFF;
  // Row 6 is already current, so InstallFile succeeds even though every payload byte is inverted,
  // because nothing is read. Row 5 then fails on the same payload, which shows the payload really
  // is unreadable. Neither call leaves a working file.
  EXPECT_EQ(installer.InstallFile(6, unreadable), 0u);
  EXPECT_TRUE(Logged("Skip file:" + PathOf(6)));
  EXPECT_FALSE(state_.m_bSomethingDone);
  EXPECT_EQ(StrayFiles(), std::vector<std::string>());
  EXPECT_EQ(installer.InstallFile(5, unreadable), kSetupPackageBroken);
  EXPECT_EQ(StrayFiles(), std::vector<std::string>());

  // A system file that Windows keeps a protected copy of: the copy gets the new content too.
  files_.folders[7] = "%SYS%\\";
  // Installer rebuilds the table, so the changed folder of row 7 takes effect.
  ProgramInstaller& again = Installer();
  ASSERT_EQ(CreateFolderPath(Expand("%SYS%", "dllcache")), 0u);
  const std::string cached = Expand("%SYS%", "dllcache\\file07.dll");
  WriteWholeFile(cached, "old\n");
  // The cached copy is read-only, yet it must still receive the new content.
  SetFileAttributesA(cached.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(again.InstallFile(7, files_.CorePayload()), 0u);
  EXPECT_EQ(ReadWholeFile(PathOf(7)), files_.contents[7]);
  EXPECT_EQ(ReadWholeFile(cached), files_.contents[7]);
  // Apart from file07.dll, no file, working or other, is left in the system folder.
  EXPECT_EQ(FilesInFolder(Expand("%SYS%")), std::vector<std::string>{"file07.dll"});
  EXPECT_TRUE(state_.m_bSomethingDone);
}

// Another local user may create files in the temporary folder: a working file planted there
// (held open for writing, with a signed hot fix beside it) is neither written, read, trusted
// nor moved, however it changes. Each file is written beside its place into a file of its own
// that nobody else can open for writing while it is written and checked.
TEST_F(ProgramInstallerTest, TheWorkingFileIsBesideItsPlaceAndNobodyElseCanWriteIt) {
  const std::string planted = Expand("%TEMP%", "onefile");
  const std::string planted_sum = planted + ".sum";
  WriteWholeFile(planted, "planted\n");
  const std::string sum_text = "[PermaPatch]\r\nProduct=rx_pro\r\nBuild=549\r\nMD5=" +
                               DigestHex(DigestBuffer("planted\n", 8)) + "\r\n";
  WriteWholeFile(planted_sum, sum_text);
  ASSERT_EQ(AppendTextSignature(planted_sum, test::DemoKey()), "");
  const std::string signed_sum = ReadWholeFile(planted_sum);
  // The handle shares reading, writing and deletion, so it blocks nobody else's use of the
  // temporary folder. It lets the planted file be rewritten at any moment.
  const ScopedHandle intruder(CreateFileA(planted.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(intruder);
  auto rewrite_planted = [&] {
    SetFilePointer(intruder.get(), 0, nullptr, FILE_BEGIN);
    DWORD done = 0;
    WriteFile(intruder.get(), "planted\n", 8, &done, nullptr);
    SetEndOfFile(intruder.get());
  };

  ProgramInstaller& installer = Installer();
  std::string at_work;
  int pieces = 0;
  std::vector<std::string> seen, writable;
  installer.set_progress([&](int code, int64_t, const std::string& text) {
    rewrite_planted();  // at every step, whatever the run has just done
    if (code == kProgressStatusText) at_work = text;
    if (code != kProgressBlock) return 0;
    ++pieces;
    // At each block step, every stray file in the program folder is recorded with the current
    // status text and opened for writing. Anything but a sharing violation counts as writable.
    for (const std::string& name : StrayFiles()) {
      seen.push_back(at_work + ":" + name);
      const ScopedHandle other(CreateFileA(Expand("%ROPATH%", name.c_str()).c_str(),
                                           GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (other || GetLastError() != ERROR_SHARING_VIOLATION) writable.push_back(name);
    }
    return 0;
  });
  ASSERT_EQ(installer.Extract(), 0u);

  EXPECT_EQ(InstalledAsInTable(), kTestFiles);
  // Each 64-byte file is written in exactly one block.
  EXPECT_EQ(pieces, kTestFiles);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kTestFiles)) << "one working file beside each";
  for (int row = 0; row < kTestFiles; ++row)
    EXPECT_EQ(seen[row].substr(0, files_.names[row].size() + 1), files_.names[row] + ":");
  EXPECT_EQ(writable, std::vector<std::string>());
  EXPECT_EQ(StrayFiles(), std::vector<std::string>());
  // The planted file and its signed hot fix are left exactly as they were.
  EXPECT_EQ(ReadWholeFile(planted), "planted\n");
  EXPECT_EQ(ReadWholeFile(planted_sum), signed_sum);
}

TEST_F(ProgramInstallerTest, FilesComparedByVersionAreCurrentFromTheTablesVersionOn) {
  // Wine's own kernel32 has a version resource; its version decides.
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  // Pointing the system folder at the real one lets %SYS% reach kernel32.dll, whose version sets
  // the comparison values.
  state_.m_systemFolders.system = system;
  uint32_t most = 0, least = 0;
  ASSERT_EQ(GetFileVersion(std::string(system) + "\\kernel32.dll", false, &most, &least), 0u);

  const struct {
    const char* description;
    uint32_t high, low;
    const char* name;
    bool current;
  } cases[] = {
      {"same version", most, least, "kernel32.dll", true},
      {"older in the table", most, least - 1, "kernel32.dll", true},
      {"newer build in the table", most, least + 1, "kernel32.dll", false},
      {"newer major in the table", most + 0x10000, 0, "kernel32.dll", false},
      {"no such file", 0, 0, "no-such-file.dll", false},
  };
  // A file counts as current when its version is at least the table's. One build older in the
  // table is still current; one build newer, or a higher major part, is not. A missing file never
  // is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    files_.folders[8] = "%SYS%\\";
    files_.names[8] = c.name;
    files_.version_high[8] = c.high;
    files_.version_low[8] = c.low;
    EXPECT_EQ(Installer().IsFileVersionCurrent(8), c.current);
  }
}

TEST_F(ProgramInstallerTest, IsFileWritable) {
  const std::string file = Expand("%ROPATH%", "held.dll");
  // A missing file counts as writable.
  EXPECT_TRUE(IsFileWritable(log_, file)) << "a missing file";
  WriteWholeFile(file, "x");
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(IsFileWritable(log_, file)) << "read-only is no obstacle";
  {
    // A reader that shares only reading blocks any write open. The file is reported not writable
    // until this handle closes at the end of the block.
    const ScopedHandle reader(CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(IsFileWritable(log_, file));
  }
  EXPECT_TRUE(IsFileWritable(log_, file));
}

}  // namespace
}  // namespace vrq
