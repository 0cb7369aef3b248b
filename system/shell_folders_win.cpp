#include <windows.h>

#include "system/handles.h"
#include "system/shell_folders.h"

namespace vrq {

uint32_t GetShellFolder(uint32_t os_flags, ShellFolder folder, bool all_users, std::string* path) {
  const ShellFolderValue value = ShellFolderValueFor(folder, all_users, os_flags);
  RegKey key;
  LONG rc = key.Open(value.local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                     kShellFoldersKey, KEY_QUERY_VALUE);
  if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
  // One byte more than the registry may fill: a value stored without its terminator still ends.
  char text[MAX_PATH + 1] = {};
  DWORD type = 0, size = MAX_PATH;
  rc = RegQueryValueExA(key.get(), value.name, nullptr, &type, reinterpret_cast<BYTE*>(text),
                        &size);
  if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  path->assign(text);
  return 0;
}

uint32_t GetDesktopFolder(uint32_t os_flags, std::string* path, bool all_users) {
  return GetShellFolder(os_flags, ShellFolder::kDesktop, all_users, path);
}

uint32_t GetStartMenuFolder(uint32_t os_flags, std::string* path, bool all_users, bool programs) {
  return GetShellFolder(os_flags, programs ? ShellFolder::kPrograms : ShellFolder::kStartMenu,
                        all_users, path);
}

}  // namespace vrq
