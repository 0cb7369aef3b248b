// Folder walking, creation and removal. No walk here ever follows a link (a junction, a symbolic
// link, a mount point): a link is removed as a link or left alone, never entered, so that one
// planted in a folder that others can write cannot turn a clean-up onto the folder it points at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "system/file_moves.h"

struct _SECURITY_ATTRIBUTES;

namespace vrq {

struct FolderEntry {
  std::string name;
  uint32_t attributes = 0;

  bool IsFolder() const;
  // A reparse point: what it points at is not part of the folder.
  bool IsLink() const;
};

// The entries matching a wildcard pattern, without "." and "..".
std::vector<FolderEntry> ListFolder(const std::string& pattern);

// True when nothing but "." and ".." matches the pattern (also when nothing matches at all).
bool IsFolderEmpty(const std::string& pattern);

// Creates the folder and any missing parents, with the given security (null: inherited): 0 when
// the path is a folder afterwards, 3 when it is not, 87 for an empty path.
uint32_t CreateFolderPath(const std::string& path, _SECURITY_ATTRIBUTES* security = nullptr);

// Deletes the folder with everything below it, for the engine's own working folders. A link
// inside, or the folder itself when it is one, is removed as a link. With the restart-time
// fallback a file that cannot be deleted now is left to Windows to delete at its next restart,
// and so (on the NT family) is a folder that holds nothing else. Another account's folder is
// left alone, and nothing below a folder that others may write is left to the restart
// (system/own_folder_removal_win.h).
Removal DeleteFolderTree(SGW32P& state, const std::string& folder, bool restart_time_fallback);

// For every folder matching `folder_pattern`, removes the entries matching `file_pattern` with
// RemoveFile (files that SharedDLLs counts stay), subfolders too when `recurse`, then the folder
// itself. Without restart-time work the first error of an entry is the result; a folder that
// cannot be removed makes its error the result in any case. Subfolders are left alone without
// `recurse`.
uint32_t DeleteTree(SGW32P& state, const std::string& folder_pattern,
                    const std::string& file_pattern, bool recurse, bool allow_restart_time);

// Deletes the files whose extension begins with "tmp" (case-sensitive) in the folder (and its
// subfolders when `recurse`), leaving those that Windows is to move or delete at its next
// restart.
void RemoveTmpFiles(SGW32P& state, const std::string& folder, bool recurse);

}  // namespace vrq
