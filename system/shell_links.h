// Shortcuts (.lnk files made by the shell's link object) on the desktop and in the Start menu,
// and the Start menu's program groups that hold them. (Windows only.)
#pragma once

#include <cstdint>
#include <string>

#include "config/setup_log.h"
#include "engine/run_state.h"

namespace vrq {

// A shortcut at `shortcut_path` to target_folder\target_file with the arguments, working folder,
// icon (its first) and, when not null, the description. The shortcut's folder is created first;
// its result is the result: 0, or the error when the folder cannot be made. The shell's verdict
// is only logged ("Shortcut for %s installed in %s" or "... NOT installed ..., error code").
uint32_t CreateShortcut(SetupLog& log, const std::string& target_folder,
                        const std::string& target_file, const std::string& arguments,
                        const std::string& working_folder, const std::string& shortcut_path,
                        const std::string& icon_path, const char* description);

// The shortcut `shortcut_name` (with its ".lnk") on the desktop. A name that is not a plain
// file name, or a desktop the registry does not name, makes nothing (logged). 0.
uint32_t CreateDesktopShortcut(SetupLog& log, uint32_t os_flags, const std::string& target_folder,
                               const std::string& target_file, const std::string& arguments,
                               const std::string& working_folder,
                               const std::string& shortcut_name, const std::string& icon_path,
                               const char* description, bool all_users);

// The shortcut in the program group `group`: a folder inside the Start menu's programs folder,
// or inside the Start menu itself, created when missing; an empty group puts the shortcut in
// that folder itself. A group that leaves the folder ("..", a drive, wildcards) makes nothing
// (logged). 0.
uint32_t CreateStartMenuShortcut(SetupLog& log, uint32_t os_flags, const std::string& group,
                                 const std::string& target_folder, const std::string& target_file,
                                 const std::string& arguments, const std::string& working_folder,
                                 const std::string& shortcut_name, const std::string& icon_path,
                                 const char* description, bool all_users, bool programs);

// Delete the shortcut file: true when it was deleted.
bool DeleteDesktopShortcut(uint32_t os_flags, const std::string& shortcut_name, bool all_users);
bool DeleteStartMenuShortcut(uint32_t os_flags, const std::string& group,
                             const std::string& shortcut_name, bool all_users, bool programs);

// Removes the group's files (not its subfolders, nothing left to the restart) and the group's
// folder (DeleteTree): 0 or the error. A group name that is empty or leaves the Start menu's
// folder is refused with 123 (ERROR_INVALID_NAME): nothing outside the group is ever removed.
uint32_t DeleteProgramGroup(SGW32P& state, const std::string& group, bool all_users,
                            bool programs);

}  // namespace vrq
