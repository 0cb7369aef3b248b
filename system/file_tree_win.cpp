#include "system/file_tree.h"

#include <windows.h>

#include "base/path_join.h"
#include "system/nt_file_calls_win.h"
#include "system/own_folder_removal_win.h"
#include "system/reboot_moves.h"

namespace vrq {
namespace {

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint32_t LastError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_ACCESS_DENIED;
}

// A folder link goes with RemoveDirectoryA, a file link with DeleteFileA; both take the link
// and leave its target.
uint32_t RemoveLink(const SGW32P& state, const std::string& path, uint32_t attributes) {
  const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path.c_str())
                                                                : DeleteFileA(path.c_str());
  if (removed) {
    state.log().Log(lvl::vrb, cat::file, "Removed link without following it: %s", path.c_str());
    return 0;
  }
  const uint32_t error = LastError();
  state.log().Log(lvl::min, cat::file, "Error removing link: %s, error code: 0x%08X",
                  path.c_str(), static_cast<unsigned>(error));
  return error;
}

// Whatever is still in the folder waits for this run's restart-time work, so the folder is
// empty once the restart has done it.
bool OnlyPendingEntriesLeft(const SGW32P& state, const std::string& folder) {
  for (const FolderEntry& entry : ListFolder(JoinPath(folder, "*")))
    if (!IsPendingRename(state, JoinPath(folder, entry.name), false)) return false;
  return true;
}

// Removes the entries of `folder` that match `pattern`, then the folder. `error` gets what
// DeleteTree gives for the folder.
Removal RemoveTree(SGW32P& state, const std::string& folder, const std::string& pattern,
                   bool recurse, bool restart_time, uint32_t* error) {
  *error = 0;
  // The listing that led here may be older than what now stands at the path: look again.
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD missing = GetLastError();
    if (missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) return Removal::kGone;
    *error = missing;
    return Removal::kStays;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    *error = RemoveLink(state, folder, attributes);
    return *error == 0 ? Removal::kGone : Removal::kStays;
  }

  uint32_t first_error = 0;
  for (const FolderEntry& entry : ListFolder(JoinPath(folder, pattern))) {
    const std::string path = JoinPath(folder, entry.name);
    uint32_t entry_error = 0;
    if (entry.IsLink()) {
      entry_error = RemoveLink(state, path, entry.attributes);
    } else if (entry.IsFolder()) {
      if (recurse) RemoveTree(state, path, pattern, recurse, restart_time, &entry_error);
    } else {
      const RemovalResult result = RemoveFileTellingHow(state, path, true, restart_time, false);
      if (result.removal == Removal::kStays) entry_error = result.code;
    }
    if (first_error == 0 && !restart_time) first_error = entry_error;
  }
  if (RemoveDirectoryA(folder.c_str())) {
    *error = first_error;
    return Removal::kGone;
  }
  *error = LastError();
  // Only the NT family deletes folders at its restart; tried just now, so only restart-time.
  if (restart_time && TestOsFlag(state.m_osFlags, kOsNt) && OnlyPendingEntriesLeft(state, folder) &&
      RemoveFileTellingHow(state, folder, false, true, true).removal == Removal::kAtRestart)
    return Removal::kAtRestart;
  return Removal::kStays;
}

}  // namespace

bool FolderEntry::IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool FolderEntry::IsLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

std::vector<FolderEntry> ListFolder(const std::string& pattern) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back(FolderEntry{name, found.dwFileAttributes});
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return entries;
}

bool IsFolderEmpty(const std::string& pattern) { return ListFolder(pattern).empty(); }

uint32_t CreateFolderPath(const std::string& path, _SECURITY_ATTRIBUTES* security) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  if (IsFolder(path)) return 0;
  // Up to the deepest folder that exists, or the root, then down again one level at a time.
  const std::string root = PathRoot(path);
  std::vector<size_t> missing;
  size_t end = path.size();
  while (end > root.size()) {
    const std::string part = path.substr(0, end);
    if (IsFolder(part)) break;
    missing.push_back(end);
    const size_t slash = part.find_last_of('\\');
    if (slash == std::string::npos) break;
    end = slash;
  }
  // A step that fails shows in the check at the end.
  for (auto level = missing.rbegin(); level != missing.rend(); ++level)
    CreateDirectoryA(path.substr(0, *level).c_str(), security);
  return IsFolder(path) ? 0 : ERROR_PATH_NOT_FOUND;
}

Removal DeleteFolderTree(SGW32P& state, const std::string& folder, bool restart_time_fallback) {
  if (HandlesCanStayOffLinks())
    return RemoveOwnFolderThroughHandles(state, folder, restart_time_fallback);
  // NT 4 and Windows 95/98/Me go by path, with the same rules about whose folder it is and where
  // the restart may delete.
  const FolderStanding standing = StandingByPath(state, folder);
  if (standing == FolderStanding::kNotThere) return Removal::kGone;
  if (standing == FolderStanding::kOthers) return Removal::kStays;
  uint32_t error = 0;
  return RemoveTree(state, folder, "*", true,
                    restart_time_fallback && standing == FolderStanding::kOwnClosed, &error);
}

uint32_t DeleteTree(SGW32P& state, const std::string& folder_pattern,
                    const std::string& file_pattern, bool recurse, bool allow_restart_time) {
  const std::string parent = FolderOfPath(folder_pattern);
  uint32_t result = 0;
  for (const FolderEntry& entry : ListFolder(folder_pattern)) {
    if (!entry.IsFolder()) continue;
    uint32_t error = 0;
    RemoveTree(state, JoinPath(parent, entry.name), file_pattern, recurse, allow_restart_time,
               &error);
    if (result == 0) result = error;
  }
  return result;
}

void RemoveTmpFiles(SGW32P& state, const std::string& folder, bool recurse) {
  if (folder.empty()) return;
  for (const FolderEntry& entry : ListFolder(JoinPath(folder, "*"))) {
    const std::string path = JoinPath(folder, entry.name);
    if (entry.IsFolder()) {
      if (recurse && !entry.IsLink()) RemoveTmpFiles(state, path, true);
      continue;
    }
    const size_t dot = entry.name.find_last_of('.');
    if (dot == std::string::npos || entry.name.compare(dot + 1, 3, "tmp") != 0) continue;
    if (IsPendingRename(state, path, true)) continue;
    state.log().Log(lvl::dbg, cat::file, "Removing temporary file: %s", path.c_str());
    RemoveFile(state, path, true, false, false);
  }
}

}  // namespace vrq
