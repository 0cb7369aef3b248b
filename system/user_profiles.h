// Every user's part of the registry: the profiles the machine lists, each one's hive loaded
// under HKEY_USERS while the engine works in it, so that what the engine wrote for a user can be
// removed for all of them, not only for the one running it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "config/setup_log.h"
#include "system/handles.h"

namespace vrq {

// Under HKEY_LOCAL_MACHINE: one subkey per profile, with "ProfileImagePath", its folder.
const char* ProfileListKey(uint32_t os_flags);
// The hive file in a profile's folder.
const char* ProfileHiveFileName(uint32_t os_flags);
// A profile's hive is loaded under HKEY_USERS as this prefix and the profile's key name.
extern const char kLoadedHivePrefix[];

// How a hive file is loaded into and unloaded from HKEY_USERS: the system's calls, or a test's
// stand-in that looks into the hive before it goes.
struct HiveCalls {
  LONG(WINAPI* load)(HKEY root, LPCSTR subkey, LPCSTR file);
  LONG(WINAPI* unload)(HKEY root, LPCSTR subkey);
};
extern const HiveCalls kSystemHiveCalls;

// A key of one user's registry. When the engine loaded the user's hive for it, the hive is
// unloaded ("RegUnloadKey" logged) once the key is closed: at Close or destruction, on every
// path. A hive that was loaded already (the user is logged on) is only opened, never unloaded.
class ProfileHive {
 public:
  ProfileHive() = default;
  ProfileHive(ProfileHive&& other) noexcept;
  ProfileHive& operator=(ProfileHive&& other) noexcept;
  ProfileHive(const ProfileHive&) = delete;
  ProfileHive& operator=(const ProfileHive&) = delete;
  ~ProfileHive() { Close(); }

  // The key, or null when the profile could not be opened.
  HKEY key() const { return own_key_.is_open() ? own_key_.get() : borrowed_key_; }
  // The name under HKEY_USERS while the engine holds the hive loaded, else empty.
  const std::string& loaded_name() const { return loaded_name_; }

  void Close();

 private:
  friend ProfileHive OpenProfileHive(SetupLog&, uint32_t, const char*, HKEY, bool,
                                     const HiveCalls&);
  SetupLog* log_ = nullptr;
  HiveCalls calls_ = kSystemHiveCalls;
  RegKey own_key_;
  HKEY borrowed_key_ = nullptr;  // a predefined key: not ours to close
  std::string loaded_name_;
};

// The registry of one user:
// - no profile: HKEY_USERS ".DEFAULT" with `use_default`, else HKEY_CURRENT_USER;
// - a profile (a subkey of `profile_list`): its hive file loaded under HKEY_USERS as
//   kLoadedHivePrefix + profile; when the user is logged on (the file is in use: error 32), the
//   hive loaded under the profile's own name instead. A profile that cannot be opened or
//   loaded gives no key (logged).
// Loading needs the restore privilege.
ProfileHive OpenProfileHive(SetupLog& log, uint32_t os_flags, const char* profile,
                            HKEY profile_list, bool use_default,
                            const HiveCalls& calls = kSystemHiveCalls);

// Deletes the key tree in the registry of every profile the machine lists (the current user's
// when it lists none), and in the default profile. A profile whose hive cannot be loaded is
// skipped (logged). Keeps at most one hive loaded at a time, and none afterwards.
void DeleteKeyForAllUsers(SetupLog& log, uint32_t os_flags, const std::string& key,
                          const HiveCalls& calls = kSystemHiveCalls);

}  // namespace vrq
