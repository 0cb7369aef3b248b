// The mail program's extension cache, deleted from the folder the shell records for the user;
// The Bat!'s lists of virus checkers and plug-ins, edited in its own folder.
#include "system/mail_client_win.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "config/ini_file.h"
#include "config/setup_log.h"
#include "system/handles.h"
#include "tests/native/temp_folder.h"
#include "tests/win/the_bat_fixture.h"
#include "tests/native/occurrences.h"

namespace vrq {
namespace {

using test::Occurrences;

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Points "Local AppData" at a folder for the test and puts the old value back afterwards.
class LocalAppDataPointedAt {
 public:
  // The constructor opens or creates the Shell Folders key and saves the current "Local AppData"
  // value into old_. It then writes the test folder, counting the terminating null in the byte
  // size. A failed write shows only through set().
  explicit LocalAppDataPointedAt(const std::string& folder) {
    RegCreateKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key_, nullptr);
    // The query is given the whole buffer's size in bytes. had_ becomes true only when the query
    // succeeds, and only then does the destructor restore a value.
    DWORD size = sizeof old_;
    had_ = RegQueryValueExA(key_, "Local AppData", nullptr, nullptr,
                            reinterpret_cast<BYTE*>(old_), &size) == ERROR_SUCCESS;
    set_ = RegSetValueExA(key_, "Local AppData", 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(folder.c_str()),
                          static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
  }
  // If a value existed before, it is written back. If none did, the test's value is deleted, so
  // the key keeps only what it had before the test.
  ~LocalAppDataPointedAt() {
    if (had_)
      RegSetValueExA(key_, "Local AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(old_),
                     static_cast<DWORD>(strlen(old_) + 1));
    else
      RegDeleteValueA(key_, "Local AppData");
    RegCloseKey(key_);
  }
  bool set() const { return set_; }

 private:
  HKEY key_ = nullptr;
  char old_[MAX_PATH + 1] = {};
  bool had_ = false;
  bool set_ = false;
};

// The Outlook folder holds a read-only EXTEND.DAT and a neighbouring outcmd.dat. Only the cache
// must go, even though it is read-only, and a second call finds nothing and still returns 0.
TEST(OutlookExtensionCache, IsDeletedFromTheUsersLocalAppData) {
  test::TempFolder folder;
  ASSERT_TRUE(CreateDirectoryA(folder.File("Microsoft").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(folder.File("Microsoft\\Outlook").c_str(), nullptr));
  const std::string cache = folder.File("Microsoft\\Outlook\\EXTEND.DAT");
  const std::string neighbour = folder.File("Microsoft\\Outlook\\outcmd.dat");
  ASSERT_TRUE(test::WriteWholeFile(cache, "cache"));
  ASSERT_TRUE(test::WriteWholeFile(neighbour, "keep"));
  SetFileAttributesA(cache.c_str(), FILE_ATTRIBUTE_READONLY);

  // This must be built before the call so that DeleteOutlookExtensionCache reads the temporary
  // folder. It is destroyed at the end of the test, which puts the user's own value back.
  LocalAppDataPointedAt pointed(folder.path());
  ASSERT_TRUE(pointed.set());
  SetupLog log;
  SGW32P state(log);
  EXPECT_EQ(DeleteOutlookExtensionCache(state), 0u);
  EXPECT_FALSE(test::PathExists(cache));
  EXPECT_TRUE(test::PathExists(neighbour));
  // Nothing left to delete is no error.
  EXPECT_EQ(DeleteOutlookExtensionCache(state), 0u);
}

using test::TheBatAt;
using test::TheBatFixture;

// The checker list starts with one foreign entry. After two installs the plug-in's checker must
// appear once, as entry #2, with Count raised from 1 to 2 and Other.dll still #1. The plug-in list
// must hold the product's .tbp once, and RxBatEx.bav must be copied into The Bat!'s folder.
TEST(TheBatPlugin, InstallingTwiceListsEachEntryOnce) {
  TheBatFixture fixture;
  TheBatAt at(fixture.bat.path());
  ASSERT_TRUE(at.set());
  test::WriteWholeFile(fixture.bat.File("avconfig.ini"),
                       "[Checkers]\r\nCount=1\r\nChecker #1=Other.dll\r\n");
  ASSERT_EQ(InstallTheBatPlugin(fixture.state, fixture.setup_ini, fixture.product.path()), 0u);
  ASSERT_EQ(InstallTheBatPlugin(fixture.state, fixture.setup_ini, fixture.product.path()), 0u);

  // A checker entry is "TAVDLLPlugin." followed by the full path of the .bav copied into The
  // Bat!'s folder, not the product folder.
  const std::string checker = "TAVDLLPlugin." + fixture.bat.path() + "\\RxBatEx.bav";
  EXPECT_EQ(Occurrences(fixture.Checkers(), checker), 1u) << fixture.Checkers();
  EXPECT_NE(fixture.Checkers().find("Checker #2=" + checker), std::string::npos);
  EXPECT_NE(fixture.Checkers().find("Count=2"), std::string::npos);
  EXPECT_NE(fixture.Checkers().find("Checker #1=Other.dll"), std::string::npos);
  const std::string plugin = fixture.product.path() + "\\RxBatPlg.tbp";
  EXPECT_EQ(Occurrences(fixture.Plugins(), plugin), 1u) << fixture.Plugins();
  EXPECT_NE(fixture.Plugins().find("Plugin #1=" + plugin), std::string::npos);
  EXPECT_EQ(test::ReadWholeFile(fixture.bat.File("RxBatEx.bav")), "library");
  // The folder is remembered for a later run without the registry key.
  EXPECT_EQ(fixture.setup_ini.GetString("Common", "TheBatPath", ""), fixture.bat.path());
}

TEST(TheBatPlugin, UninstallingRemovesBothEntriesAndClosesTheGap) {
  TheBatFixture fixture;
  TheBatAt at(fixture.bat.path());
  ASSERT_TRUE(at.set());
  test::WriteWholeFile(fixture.bat.File("avconfig.ini"),
                       "[Checkers]\r\nCount=4\r\nChecker #1=A.dll\r\n"
                       "Checker #2=TAVDLLPlugin.x\\RxBatEx.bav\r\nChecker #3=C.dll\r\n"
                       "Checker #4=D.dll\r\n");
  test::WriteWholeFile(fixture.bat.File("TBPlugin.INI"),
                       "[Plugins]\r\nCount=2\r\nPlugin #1=p\\RxBatPlg.tbp\r\n"
                       "Plugin #2=other.tbp\r\n");
  EXPECT_EQ(UninstallTheBatPlugin(fixture.state, fixture.setup_ini, false), 0u);
  const std::string checkers = fixture.Checkers();
  EXPECT_EQ(checkers.find("RxBatEx"), std::string::npos) << checkers;
  EXPECT_NE(checkers.find("Count=3"), std::string::npos) << checkers;
  EXPECT_NE(checkers.find("Checker #1=A.dll"), std::string::npos) << checkers;
  EXPECT_NE(checkers.find("Checker #2=C.dll"), std::string::npos) << checkers;
  EXPECT_NE(checkers.find("Checker #3=D.dll"), std::string::npos) << checkers;
  EXPECT_EQ(checkers.find("Checker #4"), std::string::npos) << checkers;
  const std::string plugins = fixture.Plugins();
  EXPECT_EQ(plugins.find("RxBatPlg"), std::string::npos) << plugins;
  EXPECT_NE(plugins.find("Plugin #1=other.tbp"), std::string::npos) << plugins;
  EXPECT_NE(plugins.find("Count=1"), std::string::npos) << plugins;
}

TEST(TheBatPlugin, UninstallingWithoutTheRegistryKeyUsesTheRememberedFolder) {
  TheBatFixture fixture;
  {
    TheBatAt at(fixture.bat.path());
    ASSERT_TRUE(at.set());
    ASSERT_EQ(InstallTheBatPlugin(fixture.state, fixture.setup_ini, fixture.product.path()), 0u);
  }
  TheBatAt::Remove();
  ASSERT_NE(fixture.Checkers().find("RxBatEx.bav"), std::string::npos);
  EXPECT_EQ(UninstallTheBatPlugin(fixture.state, fixture.setup_ini, true), 0u);
  EXPECT_EQ(fixture.Checkers().find("RxBatEx.bav"), std::string::npos) << fixture.Checkers();
  EXPECT_EQ(fixture.Plugins().find("RxBatPlg.tbp"), std::string::npos) << fixture.Plugins();
  EXPECT_FALSE(test::PathExists(fixture.bat.File("RxBatEx.bav")));
}

// With no registry key and no remembered folder, the install stops with ERROR_FILE_NOT_FOUND
// before setup.ini is written.
TEST(TheBatPlugin, NeverSeenGivesTheRegistryErrorAndWritesNothing) {
  TheBatFixture fixture;
  TheBatAt::Remove();
  EXPECT_EQ(InstallTheBatPlugin(fixture.state, fixture.setup_ini, fixture.product.path()),
            static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(test::PathExists(fixture.setup.File("setup.ini")));
}

TEST(TheBatPlugin, AnUnreadableCheckerListGetsNoEntryButThePluginIsListed) {
  TheBatFixture fixture;
  TheBatAt at(fixture.bat.path());
  ASSERT_TRUE(at.set());
  const std::string original = "[Checkers]\r\nCount=1\r\nChecker #1=Other.dll\r\n";
  test::WriteWholeFile(fixture.bat.File("avconfig.ini"), original);
  {
    // A share mode of 0 locks avconfig.ini against any other open while the handle lives. The
    // install cannot touch the checker list, yet it still returns 0 and lists the plug-in.
    ScopedHandle held(CreateFileA(fixture.bat.File("avconfig.ini").c_str(), GENERIC_READ, 0,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(InstallTheBatPlugin(fixture.state, fixture.setup_ini, fixture.product.path()), 0u);
  }
  EXPECT_EQ(fixture.Checkers(), original);
  EXPECT_NE(fixture.Plugins().find("RxBatPlg.tbp"), std::string::npos) << fixture.Plugins();
}

}  // namespace
}  // namespace vrq
