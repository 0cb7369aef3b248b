#include "system/user_profiles.h"

#include <utility>
#include <vector>

#include "config/os_flags.h"
#include "system/registry_values.h"
#include "system/short_paths.h"

namespace vrq {

const char kLoadedHivePrefix[] = "Rx_";
const HiveCalls kSystemHiveCalls = {RegLoadKeyA, RegUnLoadKeyA};

namespace {

constexpr REGSAM kProfileAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

std::string ExpandEnvironment(const std::string& text) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ExpandEnvironmentStringsA(text.c_str(), buffer.data(),
                                              static_cast<DWORD>(buffer.size()));
    if (n == 0) return text;
    if (n <= buffer.size()) return std::string(buffer.data());
    buffer.resize(n);
  }
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The profile's hive file: its folder from "ProfileImagePath" with the family's file name. 0 or
// the error of reading the folder.
LONG ReadHivePath(uint32_t os_flags, const RegKey& profile, std::string* path) {
  std::string folder;
  const LONG rc = profile.ReadString("ProfileImagePath", &folder);
  if (rc != ERROR_SUCCESS) return rc;
  *path = ExpandEnvironment(folder);
  if (IsFolder(*path)) {
    if (path->empty() || path->back() != '\\') *path += '\\';
    *path += ProfileHiveFileName(os_flags);
  }
  // Windows 95/98/Me load hives by their short paths only.
  if (!TestOsFlag(os_flags, kOsNt)) *path = ShortForm(*path);
  return ERROR_SUCCESS;
}

void DeleteInProfile(SetupLog& log, uint32_t os_flags, const char* profile, HKEY profile_list,
                     bool use_default, const std::string& key, const HiveCalls& calls) {
  ProfileHive hive = OpenProfileHive(log, os_flags, profile, profile_list, use_default, calls);
  if (hive.key()) DeleteKeyTree(hive.key(), key);
  log.Log(lvl::vrb, cat::registry, "Here should be RegUnloadKey");
  hive.Close();
}

}  // namespace

const char* ProfileListKey(uint32_t os_flags) {
  return TestOsFlag(os_flags, kOsNt)
             ? "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"
             : "Software\\Microsoft\\Windows\\CurrentVersion\\ProfileList";
}

const char* ProfileHiveFileName(uint32_t os_flags) {
  return TestOsFlag(os_flags, kOsNt) ? "NtUser.dat" : "User.dat";
}

ProfileHive::ProfileHive(ProfileHive&& other) noexcept { *this = std::move(other); }

ProfileHive& ProfileHive::operator=(ProfileHive&& other) noexcept {
  if (this == &other) return *this;
  Close();
  log_ = other.log_;
  calls_ = other.calls_;
  own_key_ = std::move(other.own_key_);
  borrowed_key_ = other.borrowed_key_;
  loaded_name_ = std::move(other.loaded_name_);
  other.borrowed_key_ = nullptr;
  other.loaded_name_.clear();
  return *this;
}

void ProfileHive::Close() {
  // No hive unloads while a key in it is open.
  own_key_.Close();
  borrowed_key_ = nullptr;
  if (loaded_name_.empty()) return;
  const LONG rc = calls_.unload(HKEY_USERS, loaded_name_.c_str());
  if (rc == ERROR_SUCCESS)
    log_->Log(lvl::vrb, cat::registry, "RegUnloadKey");
  else
    log_->Log(lvl::min, cat::registry, "Cannot unload registry hive %s, err=%d.",
              loaded_name_.c_str(), static_cast<int>(rc));
  loaded_name_.clear();
}

ProfileHive OpenProfileHive(SetupLog& log, uint32_t os_flags, const char* profile,
                            HKEY profile_list, bool use_default, const HiveCalls& calls) {
  ProfileHive hive;
  hive.log_ = &log;
  hive.calls_ = calls;
  if (!profile) {
    if (use_default)
      hive.own_key_.Open(HKEY_USERS, ".DEFAULT", kProfileAccess);
    else
      hive.borrowed_key_ = HKEY_CURRENT_USER;
    return hive;
  }

  RegKey entry;
  if (entry.Open(profile_list, profile, KEY_READ) != ERROR_SUCCESS) {
    log.LogJoined(lvl::vrb, cat::registry, "Cannot open registry profile:", profile);
    return hive;
  }
  std::string file;
  const std::string subkey = kLoadedHivePrefix + std::string(profile);
  LONG rc = ReadHivePath(os_flags, entry, &file);
  if (rc == ERROR_SUCCESS) {
    // The names starting with our prefix are ours: one still loaded, by a run that ended before
    // unloading it, would make the load fail.
    if (calls.unload(HKEY_USERS, subkey.c_str()) == ERROR_SUCCESS)
      log.Log(lvl::vrb, cat::registry, "Unloaded registry hive left loaded: %s", subkey.c_str());
    log.Log(lvl::vrb, cat::registry, "RegLoadKey(HKEY_USERS, %s, %s)", subkey.c_str(),
            file.c_str());
    rc = calls.load(HKEY_USERS, subkey.c_str(), file.c_str());
  }
  if (rc == ERROR_SUCCESS) {
    hive.loaded_name_ = subkey;  // unloaded by the owner even when the key does not open
    hive.own_key_.Open(HKEY_USERS, subkey, kProfileAccess);
    return hive;
  }
  if (rc == ERROR_SHARING_VIOLATION) {
    // The user is logged on: the system holds the file and has the hive loaded under the
    // profile's own name. It stays loaded.
    log.Log(lvl::vrb, cat::registry, "Load registry hive ERROR_SHARING_VIOLATION");
    hive.own_key_.Open(HKEY_USERS, profile, kProfileAccess);
    return hive;
  }
  log.Log(lvl::min, cat::registry, "Cannot load registry hive %s, err=%d.", file.c_str(),
          static_cast<int>(rc));
  // Some systems keep an empty key under the name after a failed load; it would block the
  // next load.
  calls.unload(HKEY_USERS, subkey.c_str());
  return hive;
}

void DeleteKeyForAllUsers(SetupLog& log, uint32_t os_flags, const std::string& key,
                          const HiveCalls& calls) {
  // The next use of HKEY_CURRENT_USER opens the user's key afresh.
  RegCloseKey(HKEY_CURRENT_USER);
  RegKey list;
  bool any_profile = false;
  if (list.Open(HKEY_LOCAL_MACHINE, ProfileListKey(os_flags), KEY_READ) == ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      char profile[MAX_PATH + 1];
      DWORD size = sizeof profile;
      if (RegEnumKeyExA(list.get(), index, profile, &size, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      any_profile = true;
      DeleteInProfile(log, os_flags, profile, list.get(), false, key, calls);
    }
  }
  if (!any_profile) DeleteInProfile(log, os_flags, nullptr, list.get(), false, key, calls);
  DeleteInProfile(log, os_flags, nullptr, list.get(), true, key, calls);
  list.Close();
  RegCloseKey(HKEY_CURRENT_USER);
}

}  // namespace vrq
