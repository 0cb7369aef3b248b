// The storage folder in a scratch system temporary folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "network/storage_folder.h"
#include "system/access_lists.h"
#include "system/file_tree.h"
#include "system/handles.h"
#include "system/nt_file_calls_win.h"
#include "system/own_folder_removal_win.h"
#include "system/reboot_moves.h"
#include "system/running_account_win.h"
#include "tests/native/temp_folder.h"
#include "tests/win/file_links.h"
#include "tests/win/pending_renames_list.h"

namespace vrq {
namespace {

using test::PathExists;
using test::WriteWholeFile;

using test::PendingRenames;

std::string Upper(const std::string& text) { return test::UpperCase(text); }
std::string ShortPath(const std::string& path) { return test::ShortPathOf(path); }

class StorageFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char old[MAX_PATH] = "";
    GetEnvironmentVariableA("TEMP", old, sizeof old);
    old_temp_ = old;
    SetEnvironmentVariableA("TEMP", scratch_.path().c_str());
  }
  void TearDown() override { SetEnvironmentVariableA("TEMP", old_temp_.c_str()); }

  std::string ExpectedName(char letter) const {
    char digits[8];
    wsprintfA(digits, "%05lu", GetCurrentThreadId() % 100000);
    return scratch_.path() + "\\_rx_proI.tm~" + letter + digits;
  }

  test::TempFolder scratch_;
  std::string old_temp_;
  SetupLog log_;
};

TEST_F(StorageFolderTest, NamesAreUniqueAndLiveFoldersSurviveOtherRuns) {
  SGW32P first(log_), second(log_);
  auto first_folder = std::make_unique<StorageFolder>(first);
  ASSERT_EQ(first_folder->Create(), 0u);
  EXPECT_EQ(first.m_strStorageFolder, ExpectedName('a'));
  WriteWholeFile(first.m_strStorageFolder + "\\download.vpu", "data");

  {
    // A second run of the same thread number: the letter moves on, and the first run's folder
    // and files are left alone although the second run clears old folders first.
    StorageFolder second_folder(second);
    ASSERT_EQ(second_folder.Create(), 0u);
    EXPECT_EQ(second.m_strStorageFolder, ExpectedName('b'));
    EXPECT_TRUE(PathExists(first.m_strStorageFolder + "\\download.vpu"));
  }
  EXPECT_FALSE(PathExists(second.m_strStorageFolder));  // removed when its run ended
  EXPECT_TRUE(PathExists(first.m_strStorageFolder + "\\download.vpu"));

  const std::string folder = first.m_strStorageFolder;
  first_folder.reset();
  EXPECT_FALSE(PathExists(folder));
}

TEST_F(StorageFolderTest, FoldersOfEndedRunsAreRemovedWithTheirContents) {
  const std::string stale = scratch_.path() + "\\_rx_proI.tm~a99999";
  ASSERT_EQ(CreateFolderPath(stale + "\\sub\\deeper"), 0u);
  WriteWholeFile(stale + "\\vrq_run.lock", "");  // a lock file nobody holds any more
  WriteWholeFile(stale + "\\sub\\deeper\\x.vpu", "x");
  SetFileAttributesA((stale + "\\sub\\deeper\\x.vpu").c_str(), FILE_ATTRIBUTE_READONLY);
  const std::string unrelated = scratch_.path() + "\\_other";
  ASSERT_EQ(CreateFolderPath(unrelated), 0u);

  SGW32P state(log_);
  RemoveStorageFolders(state, false);
  EXPECT_FALSE(PathExists(stale));
  EXPECT_TRUE(PathExists(unrelated));
}

TEST_F(StorageFolderTest, GivenFolderIsUsedAsItIs) {
  SGW32P state(log_);
  state.m_strStorageFolder = "C:\\given";
  StorageFolder folder(state);
  EXPECT_EQ(folder.Create(), 0u);
  EXPECT_EQ(state.m_strStorageFolder, "C:\\given");
  EXPECT_FALSE(PathExists("C:\\given"));
}

TEST_F(StorageFolderTest, ExitCleanUpRemovesTmpFilesOfTheProgramFolder) {
  // The extension must begin with "tmp", compared case-sensitively (the three characters after
  // the last dot); a file that waits for a move at restart is kept.
  const struct {
    const char* name;
    bool removed;
  } files[] = {
      {"a.tmp", true},      {"DATA\\b.tmp", true},  {"c.tmp5", true},  {"d.tmpl", true},
      {"e.x.tmp", true},    {"f.TMP", false},       {"g.Tmp", false},  {"h.tm", false},
      {"i.txt", false},     {"j.tmp.txt", false},   {"tmp", false},    {"pending.tmp", false},
  };
  PendingRenames pending;
  const std::string program = scratch_.path() + "\\Ravix4";
  ASSERT_EQ(CreateFolderPath(program + "\\DATA"), 0u);
  for (const auto& file : files) WriteWholeFile(program + "\\" + file.name, "x");
  ASSERT_TRUE(MoveFileExA(ShortPath(program + "\\pending.tmp").c_str(),
                          (program + "\\final.dll").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
  SGW32P state(log_);
  state.m_osFlags = kOsNt;
  state.m_strProgramFolder = program;
  {
    StorageFolder folder(state);
    ASSERT_EQ(folder.Create(), 0u);
  }
  for (const auto& file : files)
    EXPECT_EQ(PathExists(program + "\\" + file.name), !file.removed) << file.name;
}

// A link to a folder outside, planted where a clean-up walks (paths below the temporary folder).
struct PlantedLink {
  const char* description;
  const char* link;
  const char* target_file;  // in the linked-to folder; named so that the clean-up would take it
  const char* swept;        // a file the same clean-up removes: it walks on around the link
  bool link_goes;           // the clean-up removes the link itself
  void (*clean_up)(SGW32P& state, const std::string& temp);
};

const PlantedLink kPlantedLinks[] = {
    {"named like a storage folder", "_rx_proI.tm~a99998", "download.vpu",
     "_rx_proI.tm~a99997\\old.vpu", true,
     [](SGW32P& state, const std::string&) { RemoveStorageFolders(state, false); }},
    {"inside an ended run's storage folder", "_rx_proI.tm~a99999\\sub\\planted", "download.vpu",
     "_rx_proI.tm~a99999\\sub\\old.vpu", true,
     [](SGW32P& state, const std::string&) { RemoveStorageFolders(state, true); }},
    {"in the program folder", "Ravix4\\DATA\\planted", "work.tmp", "Ravix4\\DATA\\old.tmp", false,
     [](SGW32P& state, const std::string& temp) {
       RemoveTmpFiles(state, temp + "\\Ravix4", true);
     }},
};

TEST_F(StorageFolderTest, CleanUpNeverFollowsALink) {
  for (const PlantedLink& c : kPlantedLinks) {
    SCOPED_TRACE(c.description);
    const std::string target = scratch_.path() + "\\system-files";
    const std::string link = scratch_.path() + "\\" + c.link;
    ASSERT_EQ(CreateFolderPath(target), 0u);
    WriteWholeFile(target + "\\" + c.target_file, "precious");
    const std::string swept = scratch_.path() + "\\" + c.swept;
    ASSERT_EQ(CreateFolderPath(link.substr(0, link.find_last_of('\\'))), 0u);
    ASSERT_EQ(CreateFolderPath(swept.substr(0, swept.find_last_of('\\'))), 0u);
    WriteWholeFile(swept, "x");
    const test::LinkKind kind = test::MakeFolderLink(link, target);
    ASSERT_NE(kind, test::LinkKind::kNone) << "no link could be made at " << link;
    // A walker that follows the link reaches the file.
    ASSERT_TRUE(PathExists(link + "\\" + c.target_file));

    SGW32P state(log_);
    state.m_osFlags = kOsNt;
    c.clean_up(state, scratch_.path());
    EXPECT_EQ(test::ReadWholeFile(target + "\\" + c.target_file), "precious");
    EXPECT_FALSE(PathExists(swept));
    // Wine's file calls cannot remove a Unix link; a junction goes.
    if (c.link_goes && kind == test::LinkKind::kJunction) {
      EXPECT_FALSE(PathExists(link));
    }

    test::RemoveUnixLink(link);
    RemoveDirectoryA(link.c_str());
  }
}

TEST_F(StorageFolderTest, ANameTakenAfterTheCheckIsNeverAdopted) {
  // A name that no attribute check sees but that no folder can take: it stands for a folder that
  // someone else made between the run's look at the name and its own creation.
  const std::string taken = ExpectedName('a');
  ASSERT_TRUE(test::MakeTakenButInvisibleName(taken)) << "cannot take " << taken;
  SGW32P state(log_);
  {
    StorageFolder folder(state);
    EXPECT_EQ(folder.Create(), 0u);
    EXPECT_EQ(state.m_strStorageFolder, ExpectedName('b'));
    EXPECT_TRUE(PathExists(ExpectedName('b') + "\\vrq_run.lock"));
  }
  test::RemoveUnixLink(taken);
}

// A file held open without delete sharing cannot be deleted now.
ScopedHandle HoldOpen(const std::string& path) {
  return ScopedHandle(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST_F(StorageFolderTest, ExitCleanUpLeavesAFileInUseToTheRestart) {
  const struct {
    const char* family;
    uint32_t os_flags;
  } families[] = {{"NT", kOsNt}, {"Windows 95/98/Me", kOsWin9x | kOsWin98}};
  for (const auto& family : families) {
    SCOPED_TRACE(family.family);
    PendingRenames pending;
    const std::string windows = scratch_.path() + "\\windows-" + std::to_string(family.os_flags);
    ASSERT_EQ(CreateFolderPath(windows), 0u);
    SGW32P state(log_);
    state.m_osFlags = family.os_flags;
    state.m_systemFolders.windows = windows;

    auto folder = std::make_unique<StorageFolder>(state);
    ASSERT_EQ(folder->Create(), 0u);
    const std::string storage = state.m_strStorageFolder;
    ASSERT_EQ(CreateFolderPath(storage + "\\sub"), 0u);
    const std::string in_use = storage + "\\sub\\in-use.vpu";
    ScopedHandle held = HoldOpen(in_use);
    ASSERT_TRUE(held);
    WriteWholeFile(storage + "\\sub\\done.vpu", "x");
    const std::string short_in_use = Upper(ShortPath(in_use));
    const std::string short_sub = Upper(ShortPath(storage + "\\sub"));
    const std::string short_storage = Upper(ShortPath(storage));

    // As in a run: the finish commits the run's lists, then the clean-up goes to Windows itself.
    ASSERT_EQ(CommitRebootMoves(state, {}), 0u);
    folder.reset();
    EXPECT_TRUE(state.m_bNeedReboot);
    EXPECT_TRUE(IsPendingRename(state, in_use, true));
    EXPECT_FALSE(PathExists(storage + "\\sub\\done.vpu"));
    if (family.os_flags & kOsNt) {
      // Files before the folders that hold them, or the folders could not go.
      std::vector<std::string> sources = pending.Sources();
      auto position = [&](const std::string& path) {
        return std::find(sources.begin(), sources.end(), "\\??\\" + path) - sources.begin();
      };
      EXPECT_LT(position(short_in_use), position(short_sub));
      EXPECT_LT(position(short_sub), position(short_storage));
      EXPECT_LT(position(short_storage), static_cast<long>(sources.size()));
    } else {
      const std::string wininit = test::ReadWholeFile(windows + "\\WININIT.INI");
      EXPECT_NE(Upper(wininit).find("[RENAME]\r\nNUL=" + short_in_use + "\r\n"),
                std::string::npos) << wininit;
    }
  }
}

TEST_F(StorageFolderTest, CleanUpAtStartLeavesAFileInUseAlone) {
  PendingRenames pending;
  const std::string stale = scratch_.path() + "\\_rx_proI.tm~a99999";
  ASSERT_EQ(CreateFolderPath(stale), 0u);
  ScopedHandle held = HoldOpen(stale + "\\in-use.vpu");
  ASSERT_TRUE(held);
  SGW32P state(log_);
  state.m_osFlags = kOsNt;

  RemoveStorageFolders(state, false);
  EXPECT_FALSE(state.m_bNeedReboot);
  EXPECT_FALSE(IsPendingRename(state, stale + "\\in-use.vpu", true));
  EXPECT_TRUE(PathExists(stale + "\\in-use.vpu"));
}

// An elevated run's folder: full control for the running account, SYSTEM and administrators
// only, inherited, and nothing of the Temp folder's rights. Wine keeps no access lists of files:
// it turns the list into the Unix mode and shows that mode as a list again (SYSTEM and the
// owner with full control, Everyone only as far as the mode's "other" bits go).
TEST_F(StorageFolderTest, ElevatedRunsFolderIsPrivate_AccessListReadBack_WineShowsTheUnixMode) {
  const RunningAccount account = ReadRunningAccount();
  ASSERT_TRUE(account.known);
  ASSERT_TRUE(account.elevated) << "Wine's user holds the Administrators group";
  const std::vector<uint8_t> descriptor = StorageFolderDescriptor();
  SecurityView made;
  ASSERT_TRUE(ParseSecurityDescriptor(descriptor.data(), descriptor.size(), &made));
  EXPECT_TRUE(made.dacl_protected);
  const SidBytes holders[] = {account.user, LocalSystemSid(), AdministratorsSid()};
  ASSERT_EQ(made.dacl.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(made.dacl[i].type, kAceAllowed);
    EXPECT_EQ(made.dacl[i].flags, kAceObjectInherit | kAceContainerInherit);
    EXPECT_EQ(made.dacl[i].mask, kFileAllAccess);
    EXPECT_EQ(made.dacl[i].sid, holders[i]);
  }

  // Made without its own list, the folder would get the Temp folder's entries (under Wine: the
  // mode of a new folder, which lets everyone read and shows a third entry).
  SGW32P state(log_);
  StorageFolder folder(state);
  ASSERT_EQ(folder.Create(), 0u);
  ScopedHandle opened(CreateFileA(state.m_strStorageFolder.c_str(), READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(opened);
  SecurityView shown;
  ASSERT_EQ(ReadSecurity(opened.get(), &shown), 0u);
  EXPECT_TRUE(account.Owns(shown));
  EXPECT_FALSE(OthersMayWrite(shown, account.Trusted()));
  if (test::RunningUnderWine()) {
    // Measured: mode 0750 shown as SYSTEM and the owner, each with full control, inherited.
    ASSERT_EQ(shown.dacl.size(), 2u);
    EXPECT_EQ(shown.dacl[0].sid, LocalSystemSid());
    EXPECT_EQ(shown.dacl[1].sid, account.user);
    for (const AccessEntry& entry : shown.dacl) EXPECT_EQ(entry.mask, kFileAllAccess);
  } else {
    EXPECT_TRUE(shown.dacl_protected);
    ASSERT_EQ(shown.dacl.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(shown.dacl[i].sid, holders[i]);
      EXPECT_EQ(shown.dacl[i].mask, kFileAllAccess);
      EXPECT_EQ(shown.dacl[i].flags, kAceObjectInherit | kAceContainerInherit);
    }
  }
}

// NT 4 and Windows 95/98/Me remove by path: the folder's standing decides whether the removal
// goes ahead and may leave work to the restart. Wine shows a folder that everyone may write as
// Everyone's entry (its mode "other" bits).
TEST(StandingByPath, OwnerAndFoldersOpenToOthers) {
  test::TempFolder scratch;
  SetupLog log;
  SGW32P state(log);
  const std::string closed = scratch.File("closed"), open = scratch.File("open");
  const std::string linked = scratch.File("linked"), elsewhere = scratch.File("elsewhere");
  for (const std::string& folder : {closed, open, linked, elsewhere})
    ASSERT_EQ(CreateFolderPath(folder + "\\sub\\deeper"), 0u);
  // Everyone may add, delete and change entries of one folder deep inside.
  PSECURITY_DESCRIPTOR everyone = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;OICI;FA;;;WD)", 1,
                                                                   &everyone, nullptr));
  ASSERT_TRUE(SetFileSecurityA((open + "\\sub\\deeper").c_str(), DACL_SECURITY_INFORMATION, everyone));
  ASSERT_TRUE(SetFileSecurityA((elsewhere + "\\sub").c_str(), DACL_SECURITY_INFORMATION, everyone));
  LocalFree(everyone);
  // A link is never entered: what it points at is no part of the tree.
  ASSERT_NE(test::MakeFolderLink(linked + "\\link", elsewhere), test::LinkKind::kNone);

  const struct {
    const char* description;
    std::string folder;
    FolderStanding standing;
  } cases[] = {
      {"closed", closed, FolderStanding::kOwnClosed},
      {"a folder deep inside open", open, FolderStanding::kOwnOpen},
      {"the open folder itself", open + "\\sub\\deeper", FolderStanding::kOwnOpen},
      {"a link inside to an open tree", linked, FolderStanding::kOwnClosed},
      {"missing", scratch.File("missing"), FolderStanding::kNotThere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(StandingByPath(state, c.folder), c.standing);
  }
  test::RemoveUnixLink(linked + "\\link");
}

TEST(CreateFolderPath, Results) {
  test::TempFolder scratch;
  const std::string root = scratch.path();
  WriteWholeFile(root + "\\file", "x");
  const struct {
    std::string path;
    uint32_t result;
    bool folder_after;
  } cases[] = {
      {root + "\\a\\b\\c", 0, true},
      {root + "\\a\\b\\c", 0, true},  // an existing folder is fine
      {root + "\\file", 3, false},      // a file is in the way
      {root + "\\file\\sub", 3, false},
      {"", 87, false},
      {"Q:\\no\\such\\drive", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CreateFolderPath(c.path), c.result);
    if (c.folder_after) {
      EXPECT_TRUE(GetFileAttributesA(c.path.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    }
  }
}

}  // namespace
}  // namespace vrq
