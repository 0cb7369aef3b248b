#include "system/app_paths.h"

#include <windows.h>

#include "base/path_join.h"
#include "system/handles.h"
#include "system/registry_values.h"

namespace vrq {

const char kAppPathsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";

namespace {

std::string WithoutTrailingBackslashes(std::string folder) {
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

// The folder as written and the one asked about agree, ignoring case and whether either was
// given with a trailing backslash: C:\A\ names the same folder as C:\A.
bool SameFolder(const std::string& registered, const std::string& folder) {
  return lstrcmpiA(WithoutTrailingBackslashes(registered).c_str(),
                   WithoutTrailingBackslashes(folder).c_str()) == 0;
}

}  // namespace

uint32_t RegisterAppPath(const std::string& program, const std::string& folder, SetupLog& log) {
  std::string key;
  const uint32_t named = JoinFileNameInside(kAppPathsKey, program, &key);
  if (named != 0) return named;
  const uint32_t rc = SetRegString(log, HKEY_LOCAL_MACHINE, key, "Path", folder, true);
  if (rc != 0) return rc;
  return SetRegString(log, HKEY_LOCAL_MACHINE, key, nullptr, JoinPath(folder, program), true);
}

uint32_t UnregisterAppPath(const std::string& program, const std::string& folder, SetupLog& log) {
  std::string key;
  const uint32_t named = JoinFileNameInside(kAppPathsKey, program, &key);
  if (named != 0) return named;
  std::string registered;
  {
    RegKey open;
    if (open.Open(HKEY_LOCAL_MACHINE, key, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        open.ReadString("Path", &registered) != ERROR_SUCCESS)
      return 0;
  }
  if (!SameFolder(registered, folder)) return 0;
  if (!DeleteKeyTree(HKEY_LOCAL_MACHINE, key)) {
    log.Log(lvl::min, cat::registry, "Cannot delete reg. key:%s", key.c_str());
    return ERROR_ACCESS_DENIED;
  }
  log.Log(lvl::vrb, cat::registry, "Deleted registry key: %s", key.c_str());
  return 0;
}

}  // namespace vrq
