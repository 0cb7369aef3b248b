// The parts that are one file each, applied out of product version B's release as the publisher
// lays it out: the virus database put in place whole and announced through its named event,
// the news page of the run language, and the next setup engine beside this one.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file_actions.h"
#include "base/file_listing.h"
#include "base/path_join.h"
#include "base/string_printf.h"
#include "config/path_variables.h"
#include "engine/build_program_files.h"
#include "network/downloader.h"
#include "packages/catalogue.h"
#include "packages/package_table.h"
#include "packages/vpu_package.h"
#include "publisher/release.h"
#include "system/file_retry.h"
#include "system/file_tree.h"
#include "system/handles.h"
#include "system/registry_values.h"
#include "system/system_information.h"
#include "system/whole_file.h"
#include "tests/native/published_program.h"
#include "tests/native/demo_key.h"
#include "tests/native/folder_transport.h"
#include "tests/native/temp_folder.h"
#include "tests/win/event_waiter.h"
#include "update/apply_parts.h"
#include "update/program_installer.h"
#include "update/setup_interface.h"
#include "update/virus_database.h"

namespace vrq {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

constexpr char kTestKey[] = "SOFTWARE\\VrqTest\\UpdateParts";

std::string ReleaseFile(const std::string& name) {
  return std::string("Z:") + VRQ_RELEASE_DIR + "/B/" + name;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names = FilesInFolder(folder);
  std::sort(names.begin(), names.end());
  return names;
}

class UpdatePartsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TempFolder;
    ASSERT_EQ(BuildRelease(std::string("Z:") + VRQ_RELEASE_DIR + "/B", server_->path(),
                           test::DemoKey()),
              "");
  }
  static void TearDownTestSuite() { delete server_; }

  UpdatePartsTest() {
    ReadOsFacts(state_);
    state_.m_strProgramFolder = scratch_.File("Ravix");
    state_.m_strStorageFolder = scratch_.File("storage");
    state_.m_strOemId = "ABC";
    state_.m_strProductKey = kTestKey;
    for (const char* folder : {"%SETUPPATH%", "%RWPATH%"})
      EXPECT_EQ(CreateFolderPath(ExpandPath(state_, folder)), 0u);
    folders_ = UpdateFoldersOf(state_);
    database_ = JoinPath(folders_.read_write, "400.vps");

    // The versions of the server's packages, and their full packages in the setup folder, as
    // an update leaves them.
    installer_.package_directory = server_->path();
    Catalogue catalogue(installer_, log_, folders_.setup);
    EXPECT_EQ(catalogue.LoadProductCatalogue(), 0u);
    for (PartRecord& part : installer_.parts)
      if (part.latest_version >= 0) catalogue.SetPartInstalled(part);
    EXPECT_EQ(catalogue.LoadAllPartsVpus(), 0u);
    for (const char* name : {"vps", "vpsm", "news405", "news409", "setup_rx_pro", "setif_rx_pro"}) {
      const PkgInfo* info = installer_.package_infos[FindPackage(name)].get();
      EXPECT_NE(info, nullptr) << name;
      if (!info) continue;
      const std::string file = FullPackageFileName(name, info->versions[0].version);
      EXPECT_EQ(CopyFileOver(JoinPath(server_->path(), file), JoinPath(folders_.setup, file)), 0u);
    }
  }

  // The database the publisher built the release's packages from.
  std::string ExpectedDatabase() const {
    const uint32_t vpsm = installer_.package_infos[FindPackage("vpsm")]->versions[0].version;
    return ReadWholeFile(ReleaseFile(StringPrintf("vps/vpsm-%x.db", vpsm)));
  }
  bool Logged(const std::string& text) const {
    for (const LogEntry& entry : log_.entries())
      if (entry.text == text) return true;
    return false;
  }
  uint32_t RunUpdateVps() { return UpdateVps(state_, installer_, folders_, nullptr); }

  static TempFolder* server_;
  TempFolder scratch_;
  SetupLog log_;
  SGW32P state_{log_};
  ProgramInstaller installer_{state_, &BuildProgramFileTable()};
  UpdateFolders folders_;
  std::string database_;
};

TempFolder* UpdatePartsTest::server_ = nullptr;

// A disk that takes less than it is given without calling it an error: the write stands in for
// one (under Wine's file-size limit WriteFile fails outright, so only this seam reaches it).
BOOL WINAPI WriteHalf(HANDLE file, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED) {
  return WriteFile(file, data, size > 1 ? size / 2 : size, done, nullptr);
}

TEST(WholeFile, AWriteShortOfWhatWasGivenLeavesTheOldFileAndNoTemporary) {
  TempFolder folder;
  const std::string path = folder.File("400.vps");
  WriteWholeFile(path, "old database");
  const std::vector<uint8_t> content(5000, 'n');

  const WholeFileResult result = ReplaceFileContent(path, content.data(), content.size(), WriteHalf);
  EXPECT_EQ(result.failed, WholeFileStep::kWrite);
  EXPECT_EQ(result.code, static_cast<uint32_t>(ERROR_DISK_FULL));
  EXPECT_EQ(ReadWholeFile(path), "old database");
  EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"400.vps"});
}

// A disk that fills up while the new content is written: the ctest entry
// update_parts_full_disk runs this under a file-size limit (at least VRQ_FILE_SIZE_LIMIT bytes,
// below four times that), which Wine turns into a failed WriteFile. Without the limit there is
// nothing to fill up.
TEST(WholeFile, AWriteThatRunsOutOfRoomLeavesTheOldFileAndNoTemporary) {
  const char* limit_text = std::getenv("VRQ_FILE_SIZE_LIMIT");
  if (!limit_text) GTEST_SKIP() << "runs under a file-size limit only";
  const size_t limit = std::strtoul(limit_text, nullptr, 10);
  TempFolder folder;
  const std::string path = folder.File("400.vps");
  const std::string old_content(limit / 2, 'o');
  WriteWholeFile(path, old_content);
  std::vector<uint8_t> content(limit * 4, 'n');

  const WholeFileResult result = ReplaceFileContent(path, content.data(), content.size());
  EXPECT_EQ(result.failed, WholeFileStep::kWrite);
  EXPECT_NE(result.code, 0u);
  EXPECT_EQ(ReadWholeFile(path), old_content);
  EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"400.vps"});

  // Content that fits goes in whole.
  content.resize(limit / 4);
  EXPECT_EQ(ReplaceFileContent(path, content.data(), content.size()).failed, WholeFileStep::kNone);
  EXPECT_TRUE(ReadWholeFile(path) == std::string(content.begin(), content.end()));
  EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"400.vps"});
}

TEST_F(UpdatePartsTest, TheDatabaseIsWrittenAnnouncedAndNotWrittenAgainWhenTheSame) {
  ASSERT_TRUE(TestOsFlag(state_.m_osFlags, kOsWinXpOrLater));
  {
    test::EventWaiter waiter("Global\\vpsNew.sigABC");
    ASSERT_EQ(RunUpdateVps(), 0u);
    EXPECT_TRUE(waiter.Pulsed());
  }
  EXPECT_TRUE(ReadWholeFile(database_) == ExpectedDatabase());
  EXPECT_TRUE(state_.m_bSomethingDone);
  EXPECT_TRUE(Logged("vps: updated [0A0100]"));
  EXPECT_FALSE(Logged("vps: can't open event Global\\vpsNew.sigABC"));

  state_.m_bSomethingDone = false;
  ASSERT_EQ(RunUpdateVps(), 0u);
  EXPECT_FALSE(state_.m_bSomethingDone);
  EXPECT_TRUE(Logged("vps: same as previous [0A0100]"));
  EXPECT_EQ(FilesIn(folders_.read_write), std::vector<std::string>{"400.vps"});
}

TEST_F(UpdatePartsTest, WithoutTheResidentProtectionsEventTheNewDatabaseIsOnlyLogged) {
  state_.m_strOemId = "XYZ";
  test::EventWaiter other_oem("Global\\vpsNew.sigABC");
  ASSERT_EQ(RunUpdateVps(), 0u);
  EXPECT_TRUE(Logged("vps: can't open event Global\\vpsNew.sigXYZ"));
  EXPECT_TRUE(ReadWholeFile(database_) == ExpectedDatabase());
  EXPECT_TRUE(state_.m_bSomethingDone);
}

// The reader of the old database during the waits for it: it reads the file whole from its
// handle and lets go at the attempt given (0: never).
struct HeldDatabase {
  static HANDLE reader;
  static int let_go_at;
  static std::string seen;
  static void Pause(int attempt) {
    if (!reader || attempt != let_go_at) return;
    std::string content(1 << 20, '\0');
    DWORD read = 0;
    if (ReadFile(reader, &content[0], static_cast<DWORD>(content.size()), &read, nullptr))
      seen = content.substr(0, read);
    CloseHandle(reader);
    reader = nullptr;
  }
};
HANDLE HeldDatabase::reader = nullptr;
int HeldDatabase::let_go_at = 0;
std::string HeldDatabase::seen;

// Windows replaces no file that is open, even when its reader lets it be deleted: a reader
// that lets go while the update waits for it gets the old database whole and the new one takes
// its place; one that holds it throughout keeps the old one, and the next update, which finds
// the file different, puts the new one in place.
TEST_F(UpdatePartsTest, AReaderOfTheOldDatabaseReadsItWholeAndIsWaitedFor) {
  const std::string old_database(100000, 'o');
  for (int let_go_at : {3, 0}) {
    SCOPED_TRACE(let_go_at);
    WriteWholeFile(database_, old_database);
    HeldDatabase::reader = CreateFileA(database_.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    ASSERT_NE(HeldDatabase::reader, INVALID_HANDLE_VALUE);
    HeldDatabase::let_go_at = let_go_at;
    HeldDatabase::seen.clear();
    OverrideRetryPauseForTesting(&HeldDatabase::Pause);
    state_.m_bSomethingDone = false;
    const uint32_t result = RunUpdateVps();
    OverrideRetryPauseForTesting(nullptr);
    if (let_go_at) {
      EXPECT_EQ(result, 0u);
      EXPECT_TRUE(HeldDatabase::seen == old_database);
      EXPECT_TRUE(state_.m_bSomethingDone);
      EXPECT_TRUE(ReadWholeFile(database_) == ExpectedDatabase());
    } else {
      EXPECT_EQ(result, 0x20000011u);
      EXPECT_FALSE(state_.m_bSomethingDone);
      CloseHandle(HeldDatabase::reader);
      HeldDatabase::reader = nullptr;
      EXPECT_TRUE(ReadWholeFile(database_) == old_database);
      EXPECT_EQ(FilesIn(folders_.read_write), std::vector<std::string>{"400.vps"});
      ASSERT_EQ(RunUpdateVps(), 0u);
      EXPECT_TRUE(ReadWholeFile(database_) == ExpectedDatabase());
    }
    EXPECT_EQ(FilesIn(folders_.read_write), std::vector<std::string>{"400.vps"});
  }
}

TEST_F(UpdatePartsTest, ADatabaseThatCannotBePutInPlaceLeavesTheOldOneWhole) {
  const std::string old_database = "the database of the last update";
  const std::string vpsm = JoinPath(
      folders_.setup,
      FullPackageFileName("vpsm", installer_.package_infos[FindPackage("vpsm")]->versions[0].version));
  const std::string missing = scratch_.File("missing");
  const struct {
    const char* description;
    bool lock;                // a reader that does not let the file be replaced
    bool remove_package;      // the database cannot be built
    bool missing_folder;      // the read-write folder is not there
    std::string logged;
  } cases[] = {
      {"a reader that keeps the file", true, false, false, "vps: can't write to " + database_},
      {"a database package that is missing", false, true, false, ""},
      {"a folder that is not there", false, false, true,
       "vps: can't create " + JoinPath(missing, "400.vps")},
  };
  const std::string kept_package = ReadWholeFile(vpsm);
  OverrideRetryPauseForTesting([](int) {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    WriteWholeFile(database_, old_database);
    UpdateFolders folders = folders_;
    if (c.missing_folder) folders.read_write = missing;
    if (c.remove_package) {
      ASSERT_TRUE(DeleteFileA(vpsm.c_str()));
    }
    ScopedHandle reader;
    if (c.lock)
      reader.reset(CreateFileA(database_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    state_.m_bSomethingDone = false;
    EXPECT_EQ(UpdateVps(state_, installer_, folders, nullptr), 0x20000011u);
    reader.reset();
    if (!c.logged.empty()) {
      EXPECT_TRUE(Logged(c.logged));
    }
    EXPECT_FALSE(state_.m_bSomethingDone);
    EXPECT_EQ(ReadWholeFile(database_), old_database);
    EXPECT_EQ(FilesIn(folders_.read_write), std::vector<std::string>{"400.vps"});
    EXPECT_EQ(FilesIn(missing), std::vector<std::string>{});
    if (c.remove_package) WriteWholeFile(vpsm, kept_package);
  }
  OverrideRetryPauseForTesting(nullptr);
}

TEST_F(UpdatePartsTest, TheRunsAppliersPutEachOnePartFileInItsPlace) {
  const struct {
    LangId language;
    const char* page;
  } cases[] = {{kLangEnglish, "news/news409.htm"}, {1051, "news/news405.htm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    state_.SetLanguage(c.language);
    for (const char* name : {"setup.ovr", "setiface.ovr", "setiface.dll", "iBrief.htm", "400.vps"}) {
      DeleteFileA(JoinPath(folders_.setup, name).c_str());
      DeleteFileA(JoinPath(folders_.read_write, name).c_str());
    }
    const std::vector<std::string> setup_before = FilesIn(folders_.setup);
    test::FolderTransport transport;
    Downloader downloader(log_, transport);
    NoProgressDisplay progress;
    UpdateContext context(state_, installer_, downloader, progress, folders_);
    FileBitmap requested(kPartRecordCount, false);
    for (int part : {kPartSetup, kPartNews, kPartVps}) requested.Set(part);

    test::EventWaiter waiter("Global\\vpsNew.sigABC");
    ASSERT_EQ(ApplyParts(requested, RunAppliers(context), nullptr), 0u);
    EXPECT_TRUE(waiter.Pulsed());
    EXPECT_TRUE(ReadWholeFile(JoinPath(folders_.read_write, "iBrief.htm")) ==
                ReadWholeFile(ReleaseFile(c.page)));
    EXPECT_TRUE(ReadWholeFile(database_) == ExpectedDatabase());
    EXPECT_EQ(FilesIn(folders_.read_write), (std::vector<std::string>{"400.vps", "iBrief.htm"}));
    const std::string engine = ReadWholeFile(ReleaseFile("setup/setup_rx_pro.exe"));
    const std::string library = ReadWholeFile(ReleaseFile("setup/setiface.dll"));
    EXPECT_TRUE(test::IsPublishedProgram(JoinPath(folders_.setup, "setup.ovr"), engine));
    EXPECT_TRUE(ReadWholeFile(JoinPath(folders_.setup, "setiface.ovr")) == library);
    EXPECT_TRUE(ReadWholeFile(JoinPath(folders_.setup, "setiface.dll")) == library);
    std::vector<std::string> expected = setup_before;
    for (const char* name : {"setup.ovr", "setiface.ovr", "setiface.dll"}) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(folders_.setup), expected);
  }
}

TEST_F(UpdatePartsTest, UpdatingTheSetupInterfaceCopiesTheLibraryAndDropsTheOldProgramPath) {
  WriteWholeFile(JoinPath(folders_.setup, "setiface.ovr"), "the next interface library");
  WriteWholeFile(JoinPath(folders_.setup, "setiface.dll"), "the interface library in use");
  ASSERT_EQ(SetRegString(log_, HKEY_LOCAL_MACHINE, kTestKey, "Ravix4ProgramPath", "C:\\old", false),
            0u);
  ASSERT_EQ(SetRegString(log_, HKEY_LOCAL_MACHINE, kTestKey, "SetupPath", "C:\\kept", false), 0u);
  state_.m_bSomethingDone = true;
  EXPECT_EQ(UpdateSetupInterface(state_), 0u);
  EXPECT_FALSE(state_.m_bSomethingDone);
  EXPECT_EQ(ReadWholeFile(JoinPath(folders_.setup, "setiface.dll")), "the next interface library");
  EXPECT_FALSE(KeyOrValueExists(HKEY_LOCAL_MACHINE, kTestKey, "Ravix4ProgramPath"));
  EXPECT_TRUE(KeyOrValueExists(HKEY_LOCAL_MACHINE, kTestKey, "SetupPath"));
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kTestKey);
}

}  // namespace
}  // namespace vrq
