// The mail program's extension cache, deleted from the folder the shell records for the user.
#include "system/mail_client_win.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "config/setup_log.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Points "Local AppData" at a folder for the test and puts the old value back afterwards.
class LocalAppDataPointedAt {
 public:
  explicit LocalAppDataPointedAt(const std::string& folder) {
    RegCreateKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key_, nullptr);
    DWORD size = sizeof old_;
    had_ = RegQueryValueExA(key_, "Local AppData", nullptr, nullptr,
                            reinterpret_cast<BYTE*>(old_), &size) == ERROR_SUCCESS;
    set_ = RegSetValueExA(key_, "Local AppData", 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(folder.c_str()),
                          static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
  }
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

TEST(OutlookExtensionCache, IsDeletedFromTheUsersLocalAppData) {
  test::TempFolder folder;
  ASSERT_TRUE(CreateDirectoryA(folder.File("Microsoft").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(folder.File("Microsoft\\Outlook").c_str(), nullptr));
  const std::string cache = folder.File("Microsoft\\Outlook\\EXTEND.DAT");
  const std::string neighbour = folder.File("Microsoft\\Outlook\\outcmd.dat");
  ASSERT_TRUE(test::WriteWholeFile(cache, "cache"));
  ASSERT_TRUE(test::WriteWholeFile(neighbour, "keep"));
  SetFileAttributesA(cache.c_str(), FILE_ATTRIBUTE_READONLY);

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

}  // namespace
}  // namespace vrq
