#include "system/shell_folders.h"

#include "config/os_flags.h"

namespace vrq {

const char kShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

namespace {

struct ShellFolderNames {
  ShellFolder folder;
  const char* all_users;
  const char* current_user;
};

constexpr ShellFolderNames kShellFolderNames[] = {
    {ShellFolder::kDesktop, "Common Desktop", "Desktop"},
    {ShellFolder::kPrograms, "Common Programs", "Programs"},
    {ShellFolder::kStartMenu, "Common Start Menu", "Start Menu"},
};

}  // namespace

ShellFolderValue ShellFolderValueFor(ShellFolder folder, bool all_users, uint32_t os_flags) {
  const bool machine = all_users && TestOsFlag(os_flags, kOsNt);
  for (const auto& names : kShellFolderNames)
    if (names.folder == folder) return {machine, machine ? names.all_users : names.current_user};
  return {false, ""};
}

}  // namespace vrq
