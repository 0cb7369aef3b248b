// Every user's registry in the real registry of the test machine: profiles of the test's own are
// added to the machine's list, each with a hive file saved from a prepared key, a missing or
// damaged one, or no folder at all, beside the machine's own user. The machine's user is logged
// on: as Windows does, the test holds that user's hive file open without sharing, so that loading
// it fails with ERROR_SHARING_VIOLATION and the hive loaded under the user's own name is used.
//
// The test machine does not write changes to a loaded hive back to its file on unload: that the
// key went from a hive the walk loaded is seen by a stand-in of the unload call, which looks into
// the hive just before the real unload. Every profile entry, file and key made here is removed
// at the end.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/os_flags.h"
#include "config/setup_log.h"
#include "system/handles.h"
#include "system/registry_values.h"
#include "tests/win/registry_cleanup.h"
#include "system/short_paths.h"
#include "system/system_information.h"
#include "system/user_profiles.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

constexpr uint32_t kNt = kOsNt | kOsWinXpOrLater;
constexpr uint32_t kWin98 = kOsWin9x | kOsWin98;

using test::TempFolder;
using test::WriteWholeFile;

bool Logged(const SetupLog& log, const std::string& text) {
  for (const LogEntry& entry : log.entries())
    if (entry.text == text && entry.category == cat::registry) return true;
  return false;
}

size_t LoggedCount(const SetupLog& log, const std::string& text) {
  return static_cast<size_t>(std::count_if(log.entries().begin(), log.entries().end(),
                                           [&](const LogEntry& e) { return e.text == text; }));
}

std::string LogText(const SetupLog& log) {
  std::string text;
  for (const LogEntry& entry : log.entries()) text += entry.text + "\n";
  return text;
}

bool KeyExists(HKEY root, const std::string& key) {
  RegKey open;
  return open.Open(root, key) == ERROR_SUCCESS;
}

std::vector<std::string> Subkeys(HKEY root) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[MAX_PATH + 1];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(root, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.push_back(name);
  }
  return names;
}

// The hives loaded under the engine's names for profiles whose names hold `own` (runs of other
// tests may have left theirs).
std::vector<std::string> LoadedByUs(const std::string& own) {
  std::vector<std::string> ours;
  for (const std::string& name : Subkeys(HKEY_USERS))
    if (name.compare(0, 3, kLoadedHivePrefix) == 0 && name.find(own) != std::string::npos)
      ours.push_back(name);
  return ours;
}

void EnablePrivilege(const char* name) {
  HANDLE raw = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw));
  ScopedHandle token(raw);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid));
  ASSERT_TRUE(AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << name;
}

std::string Expand(const std::string& text) {
  char buffer[MAX_PATH * 2];
  const DWORD n = ExpandEnvironmentStringsA(text.c_str(), buffer, sizeof buffer);
  return n > 0 && n <= sizeof buffer ? buffer : "";
}

// What the stand-ins of the load and unload calls saw: each hive the engine loaded, looked into
// just before it went, and how many of them were loaded at once.
struct HiveWatch {
  std::string key;  // the key the walk deletes, relative to a hive
  std::string own;  // in the names of the test's own profiles: others may be left by other runs
  std::set<std::string> loaded;
  std::vector<std::string> unloaded;
  std::vector<std::string> key_present_at_unload;
  std::vector<std::string> kept_missing_at_unload;  // the hive's other content: it was loaded
  size_t most_loaded_at_once = 0;
};
HiveWatch* g_watch = nullptr;

LONG WINAPI WatchedLoad(HKEY root, LPCSTR subkey, LPCSTR file) {
  const LONG rc = RegLoadKeyA(root, subkey, file);
  if (rc == ERROR_SUCCESS && g_watch) {
    g_watch->loaded.insert(subkey);
    g_watch->most_loaded_at_once = std::max(g_watch->most_loaded_at_once, g_watch->loaded.size());
  }
  return rc;
}

LONG WINAPI WatchedUnload(HKEY root, LPCSTR subkey) {
  if (g_watch && g_watch->loaded.count(subkey) &&
      std::string(subkey).find(g_watch->own) != std::string::npos) {
    g_watch->unloaded.push_back(subkey);
    if (KeyExists(HKEY_USERS, std::string(subkey) + "\\" + g_watch->key))
      g_watch->key_present_at_unload.push_back(subkey);
    if (!KeyExists(HKEY_USERS, std::string(subkey) + "\\Software\\Kept"))
      g_watch->kept_missing_at_unload.push_back(subkey);
  }
  const LONG rc = RegUnLoadKeyA(root, subkey);
  if (rc == ERROR_SUCCESS && g_watch) g_watch->loaded.erase(subkey);
  return rc;
}

const HiveCalls kWatchedCalls = {WatchedLoad, WatchedUnload};

// The machine with profiles of the test's own. Their hives hold `key_` (a small tree) and
// "Software\Kept"; the machine's own user and the default profile get `key_` too.
class UserProfiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The engine enables it at the start of every run; without it no hive loads.
    ASSERT_EQ(EnableRestorePrivilege(kOsNt), 0u);
    EnablePrivilege("SeBackupPrivilege");
  }

  UserProfiles()
      : id_(std::to_string(GetCurrentProcessId())),
        key_("Software\\VrqTest\\all users " + id_),
        saved_("Software\\VrqTest\\hive source " + id_) {}

  void SetUp() override {
    ASSERT_EQ(nt_list_.Open(HKEY_LOCAL_MACHINE, ProfileListKey(kNt), KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    ASSERT_FALSE(Expand("%TEMP%").empty());
    // The profiles' folders named through an environment reference, as Windows writes them.
    const std::string temp = Expand("%TEMP%");
    ASSERT_EQ(folder_.path().compare(0, temp.size(), temp), 0) << folder_.path();
    folder_reference_ = "%TEMP%" + folder_.path().substr(temp.size());
    MakeTree(HKEY_CURRENT_USER, key_);
    MakeTree(HKEY_USERS, std::string(".DEFAULT\\") + key_);
    watch_.key = key_;
    watch_.own = "-" + id_ + "-";
    g_watch = &watch_;
  }

  void TearDown() override {
    g_watch = nullptr;
    for (const std::string& name : LoadedByUs(watch_.own))
      RegUnLoadKeyA(HKEY_USERS, name.c_str());
    for (const auto& added : added_) {
      RegKey list;
      if (list.Open(HKEY_LOCAL_MACHINE, added.first, KEY_ALL_ACCESS) == ERROR_SUCCESS)
        test::RemoveKeyTree(list.get(), added.second);
    }
    if (made_9x_list_)
      test::RemoveKeyTree(HKEY_LOCAL_MACHINE, ProfileListKey(kWin98));
    test::RemoveKeyTree(HKEY_CURRENT_USER, key_);
    test::RemoveKeyTree(HKEY_CURRENT_USER, saved_);
    test::RemoveKeyTree(HKEY_USERS, ".DEFAULT\\" + key_);
    user_hive_hold_.reset();
    if (!user_hive_.empty()) DeleteFileA(user_hive_.c_str());
  }

  static void MakeTree(HKEY root, const std::string& key) {
    for (const char* below : {"\\a\\b\\c", "\\d"}) {
      RegKey made;
      ASSERT_EQ(made.Create(root, key + below, KEY_ALL_ACCESS), ERROR_SUCCESS) << key;
      ASSERT_EQ(RegSetValueExA(made.get(), "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
                ERROR_SUCCESS);
    }
  }

  // A hive file holding the key tree and "Software\Kept", saved from a scratch key.
  void SaveHive(const std::string& file) {
    MakeTree(HKEY_CURRENT_USER, saved_ + "\\" + key_);
    {
      RegKey kept;
      ASSERT_EQ(kept.Create(HKEY_CURRENT_USER, saved_ + "\\Software\\Kept", KEY_ALL_ACCESS),
                ERROR_SUCCESS);
    }
    RegKey source;
    ASSERT_EQ(source.Open(HKEY_CURRENT_USER, saved_, KEY_READ), ERROR_SUCCESS);
    DeleteFileA(file.c_str());
    ASSERT_EQ(RegSaveKeyA(source.get(), file.c_str(), nullptr), ERROR_SUCCESS) << file;
    source.Close();
    test::RemoveKeyTree(HKEY_CURRENT_USER, saved_);
  }

  enum class Hive { kGood, kMissing, kDamaged, kNoFolderValue };

  // A profile entry in the family's list; returns its folder.
  std::string AddProfile(uint32_t os_flags, const std::string& name, const std::string& folder,
                         Hive hive) {
    const std::string list = ProfileListKey(os_flags);
    RegKey entry;
    EXPECT_EQ(entry.Create(HKEY_LOCAL_MACHINE, list + "\\" + name, KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    added_.push_back({list, name});
    const std::string reference = folder_reference_ + "\\" + folder;
    const std::string path = folder_.File(folder);
    if (hive == Hive::kNoFolderValue) return path;
    EXPECT_EQ(RegSetValueExA(entry.get(), "ProfileImagePath", 0, REG_EXPAND_SZ,
                             reinterpret_cast<const BYTE*>(reference.c_str()),
                             static_cast<DWORD>(reference.size() + 1)),
              ERROR_SUCCESS);
    CreateDirectoryA(path.c_str(), nullptr);
    const std::string file = path + "\\" + ProfileHiveFileName(os_flags);
    if (hive == Hive::kGood) SaveHive(file);
    if (hive == Hive::kDamaged) {
      EXPECT_TRUE(WriteWholeFile(file, std::string("regf\x13\x37 not a hive \xff\xfe", 20)));
    }
    return path;
  }

  std::string Profile(int n) const {
    return "S-1-5-21-9-" + id_ + "-" + std::to_string(n);
  }

  // The machine's own user as Windows has it while the user is logged on: the hive file in the
  // profile's folder is held open without sharing. The user's name in the list.
  std::string HoldLoggedOnUsersHive() {
    for (const std::string& name : Subkeys(nt_list_.get())) {
      if (!KeyExists(HKEY_USERS, name)) continue;  // not loaded: nobody logged on
      RegKey entry;
      std::string folder;
      if (entry.Open(nt_list_.get(), name) != ERROR_SUCCESS ||
          entry.ReadString("ProfileImagePath", &folder) != ERROR_SUCCESS)
        continue;
      const std::string file = Expand(folder) + "\\" + ProfileHiveFileName(kNt);
      if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        EXPECT_TRUE(WriteWholeFile(file, "held by the system"));
        user_hive_ = file;
      }
      user_hive_hold_.reset(CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
      EXPECT_TRUE(user_hive_hold_) << file;
      return name;
    }
    ADD_FAILURE() << "no logged-on user in the machine's profile list";
    return "";
  }

  const std::string id_;
  const std::string key_;    // deleted by the walk, relative to each user's registry
  const std::string saved_;  // the scratch key the hive files are saved from
  TempFolder folder_;
  std::string folder_reference_;  // folder_ as "%TEMP%\..."
  RegKey nt_list_;
  std::vector<std::pair<std::string, std::string>> added_;  // list key, profile
  bool made_9x_list_ = false;
  std::string user_hive_;  // made by the test, removed again
  ScopedHandle user_hive_hold_;
  HiveWatch watch_;
  SetupLog log_;
};

TEST_F(UserProfiles, DeleteKeyForAllUsersReachesEveryHiveAndLeavesNoneLoaded) {
  const std::string good = Profile(1), missing = Profile(2), damaged = Profile(3),
                    no_folder = Profile(4), stale = Profile(5);
  const std::string good_folder = AddProfile(kNt, good, "good", Hive::kGood);
  const std::string missing_folder = AddProfile(kNt, missing, "missing", Hive::kMissing);
  const std::string damaged_folder = AddProfile(kNt, damaged, "damaged", Hive::kDamaged);
  AddProfile(kNt, no_folder, "no folder", Hive::kNoFolderValue);
  const std::string stale_folder = AddProfile(kNt, stale, "stale", Hive::kGood);
  // A run that ended before unloading left this profile's hive loaded under the engine's name.
  ASSERT_EQ(RegLoadKeyA(HKEY_USERS, (kLoadedHivePrefix + stale).c_str(),
                        (stale_folder + "\\NtUser.dat").c_str()),
            ERROR_SUCCESS);
  const std::string user = HoldLoggedOnUsersHive();
  ASSERT_FALSE(user.empty());

  DeleteKeyForAllUsers(log_, kNt, key_, kWatchedCalls);
  const std::string log = LogText(log_);

  // The logged-on user's key, found through its hive loaded under the user's name, which stays.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key_)) << log;
  EXPECT_TRUE(KeyExists(HKEY_USERS, user));
  EXPECT_TRUE(Logged(log_, "Load registry hive ERROR_SHARING_VIOLATION")) << log;
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software")) << "the user's hive was unloaded";
  // The default profile.
  EXPECT_FALSE(KeyExists(HKEY_USERS, ".DEFAULT\\" + key_)) << log;
  EXPECT_TRUE(KeyExists(HKEY_USERS, ".DEFAULT\\Software"));

  // The hives the walk loaded: the folder's reference expanded, the key gone while loaded, the
  // rest of the hive there, then unloaded; never two at once.
  EXPECT_TRUE(Logged(log_, "RegLoadKey(HKEY_USERS, Rx_" + good + ", " + good_folder +
                               "\\NtUser.dat)"))
      << log;
  EXPECT_EQ(watch_.unloaded, (std::vector<std::string>{"Rx_" + good, "Rx_" + stale})) << log;
  EXPECT_TRUE(watch_.key_present_at_unload.empty());
  EXPECT_TRUE(watch_.kept_missing_at_unload.empty());
  EXPECT_EQ(watch_.most_loaded_at_once, 1u);
  EXPECT_EQ(LoggedCount(log_, "RegUnloadKey"), 2u) << log;
  EXPECT_TRUE(Logged(log_, "Unloaded registry hive left loaded: Rx_" + stale)) << log;

  // Profiles without a usable hive are skipped, each logged, and the walk goes on past them.
  EXPECT_TRUE(Logged(log_, "Cannot load registry hive " + missing_folder + "\\NtUser.dat, err=" +
                               std::to_string(ERROR_FILE_NOT_FOUND) + "."))
      << log;
  const std::string damaged_line = "Cannot load registry hive " + damaged_folder + "\\NtUser.dat";
  EXPECT_NE(log.find(damaged_line + ", err="), std::string::npos) << log;
  EXPECT_EQ(log.find(damaged_line + ", err=0."), std::string::npos) << log;
  EXPECT_TRUE(Logged(log_, "Cannot load registry hive , err=" +
                               std::to_string(ERROR_FILE_NOT_FOUND) + "."))
      << log;

  EXPECT_TRUE(LoadedByUs(watch_.own).empty());
}

TEST_F(UserProfiles, OpenProfileHiveFindsEachKindOfProfile) {
  const std::string good = Profile(1);
  AddProfile(kNt, good, "good", Hive::kGood);
  const std::string user = HoldLoggedOnUsersHive();
  ASSERT_FALSE(user.empty());

  struct Case {
    const char* what;
    std::string profile;  // empty: none
    bool use_default;
    bool key;                 // a key came back
    std::string loaded_name;  // the engine holds the hive loaded under it
    std::string logged;       // a line logged, or empty
    std::string seen;         // a key seen through the key that came back
  };
  const std::vector<Case> cases = {
      {"no profile: the current user", "", false, true, "", "", key_},
      {"the default profile", "", true, true, "", "", key_},
      {"a profile that is not listed", "S-1-5-21-9-unknown", false, false, "",
       "Cannot open registry profile:S-1-5-21-9-unknown", ""},
      {"a profile loaded by the engine", good, false, true, "Rx_" + good,
       "RegUnloadKey", "Software\\Kept"},
      {"the logged-on user", user, false, true, "",
       "Load registry hive ERROR_SHARING_VIOLATION", key_},
  };
  for (const Case& c : cases) {
    SetupLog log;
    {
      ProfileHive hive = OpenProfileHive(log, kNt, c.profile.empty() ? nullptr : c.profile.c_str(),
                                         nt_list_.get(), c.use_default);
      EXPECT_EQ(hive.key() != nullptr, c.key) << c.what;
      EXPECT_EQ(hive.loaded_name(), c.loaded_name) << c.what;
      if (c.profile.empty() && !c.use_default) {
        EXPECT_EQ(hive.key(), HKEY_CURRENT_USER);
      }
      if (!c.seen.empty() && hive.key()) {
        EXPECT_TRUE(KeyExists(hive.key(), c.seen)) << c.what;
      }
      if (!c.loaded_name.empty()) {
        EXPECT_TRUE(KeyExists(HKEY_USERS, c.loaded_name)) << c.what;
      }
    }
    // Gone with the owner, when the engine loaded it.
    EXPECT_TRUE(LoadedByUs(watch_.own).empty()) << c.what;
    if (!c.logged.empty()) {
      EXPECT_TRUE(Logged(log, c.logged)) << c.what << "\n" << LogText(log);
    }
  }
  EXPECT_TRUE(KeyExists(HKEY_USERS, user));
}

TEST_F(UserProfiles, Windows9xProfilesLoadUserDatByItsShortPath) {
  made_9x_list_ = !KeyExists(HKEY_LOCAL_MACHINE, ProfileListKey(kWin98));
  const std::string name = "vrq9x-" + id_ + "-";
  const std::string folder = AddProfile(kWin98, name, "Long Profile Folder", Hive::kGood);
  const std::string file = ShortForm(folder + "\\User.dat");
  ASSERT_NE(file, folder + "\\User.dat") << "the test machine gives no short names";

  DeleteKeyForAllUsers(log_, kWin98, key_, kWatchedCalls);

  EXPECT_TRUE(Logged(log_, "RegLoadKey(HKEY_USERS, Rx_" + name + ", " + file + ")"))
      << LogText(log_);
  EXPECT_EQ(watch_.unloaded, std::vector<std::string>{"Rx_" + name});
  EXPECT_TRUE(watch_.key_present_at_unload.empty());
  // The list names profiles: the current user is reached through it, not besides it.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, key_));
  EXPECT_FALSE(KeyExists(HKEY_USERS, ".DEFAULT\\" + key_));
  EXPECT_TRUE(LoadedByUs(watch_.own).empty());
}

TEST_F(UserProfiles, WithoutAProfileListTheCurrentUserIsHandled) {
  if (KeyExists(HKEY_LOCAL_MACHINE, ProfileListKey(kWin98)))
    GTEST_SKIP() << "the machine has a Windows 9x profile list";
  DeleteKeyForAllUsers(log_, kWin98, key_, kWatchedCalls);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key_)) << LogText(log_);
  EXPECT_FALSE(KeyExists(HKEY_USERS, ".DEFAULT\\" + key_));
  EXPECT_TRUE(watch_.unloaded.empty());
  EXPECT_EQ(LoggedCount(log_, "Here should be RegUnloadKey"), 2u);
}

}  // namespace
}  // namespace vrq
