// The shell's folders that the product's shortcuts go into: the desktop, the Start menu and its
// programs, for all users or for the current user, as Explorer's "Shell Folders" values name
// them. Portable: which value to read; the reading itself is Windows only
// (system/shell_folders_win.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

// Under HKEY_LOCAL_MACHINE (all users) and HKEY_CURRENT_USER (the current user).
extern const char kShellFoldersKey[];

enum class ShellFolder { kDesktop, kPrograms, kStartMenu };

struct ShellFolderValue {
  bool local_machine;  // HKEY_LOCAL_MACHINE, else HKEY_CURRENT_USER
  const char* name;
};

// All users' folders exist on the NT family only: Windows 95/98/Me answer an all-users question
// with the current user's value.
ShellFolderValue ShellFolderValueFor(ShellFolder folder, bool all_users, uint32_t os_flags);

// (Windows only.) The folder's path, read without logging, at most MAX_PATH bytes with its
// terminator: 0, or the registry's error (a longer value gives ERROR_MORE_DATA, a value that is
// not a string ERROR_INVALID_DATA) with `path` untouched.
uint32_t GetShellFolder(uint32_t os_flags, ShellFolder folder, bool all_users, std::string* path);

uint32_t GetDesktopFolder(uint32_t os_flags, std::string* path, bool all_users);
// The Start menu's programs folder, or the Start menu itself.
uint32_t GetStartMenuFolder(uint32_t os_flags, std::string* path, bool all_users, bool programs);

}  // namespace vrq
