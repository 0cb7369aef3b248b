#include "system/file_tree.h"

#include <windows.h>

#include "base/path_join.h"
#include "system/pending_renames.h"

namespace vrq {
namespace {

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "\\server\share\" for a UNC path, else the drive: its first two characters and "\".
std::string PathRoot(const std::string& path) {
  if (path.empty() || path[0] != '\\') return path.substr(0, 2) + "\\";
  const size_t server_end = path.find('\\', 2);
  if (server_end == std::string::npos) return path + "\\";
  const size_t share_end = path.find('\\', server_end + 1);
  return share_end == std::string::npos ? path + "\\" : path.substr(0, share_end + 1);
}

// Deleting comes first: clearing the attributes of a file that has just been swapped for a
// symbolic link would change the file it points at.
bool DeleteOneFile(const std::string& path) {
  if (DeleteFileA(path.c_str())) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(path.c_str()) != 0;
}

// A folder link goes with RemoveDirectoryA, a file link with DeleteFileA; both take the link
// and leave its target.
bool RemoveLink(const SGW32P& state, const std::string& path, uint32_t attributes) {
  const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path.c_str())
                                                                : DeleteFileA(path.c_str());
  if (removed) {
    state.log().Log(lvl::vrb, cat::file, "Removed link without following it: %s", path.c_str());
  } else {
    state.log().Log(lvl::min, cat::file, "Error removing link: %s, error code: 0x%08X",
                    path.c_str(), static_cast<unsigned>(GetLastError()));
  }
  return removed;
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

uint32_t CreateFolderPath(const std::string& path) {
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
    CreateDirectoryA(path.substr(0, *level).c_str(), nullptr);
  return IsFolder(path) ? 0 : ERROR_PATH_NOT_FOUND;
}

Removal DeleteFolderTree(SGW32P& state, const std::string& folder, bool restart_time_fallback) {
  // The listing that led here may be older than what now stands at the path: look again.
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Removal::kGone
                                                                          : Removal::kStays;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return RemoveLink(state, folder, attributes) ? Removal::kGone : Removal::kStays;

  for (const FolderEntry& entry : ListFolder(JoinPath(folder, "*"))) {
    const std::string path = JoinPath(folder, entry.name);
    if (entry.IsLink())
      RemoveLink(state, path, entry.attributes);
    else if (entry.IsFolder())
      DeleteFolderTree(state, path, restart_time_fallback);
    else
      DeleteOneFile(path);
  }
  return RemoveDirectoryA(folder.c_str()) ? Removal::kGone : Removal::kStays;
}

void RemoveTmpFiles(const SGW32P& state, const std::string& folder, bool recurse) {
  if (folder.empty()) return;
  for (const FolderEntry& entry : ListFolder(JoinPath(folder, "*"))) {
    const std::string path = JoinPath(folder, entry.name);
    if (entry.IsFolder()) {
      if (recurse && !entry.IsLink()) RemoveTmpFiles(state, path, true);
      continue;
    }
    const size_t dot = entry.name.find_last_of('.');
    if (dot == std::string::npos || entry.name.compare(dot + 1, 3, "tmp") != 0) continue;
    if (IsPendingRenameInSystem(state, path)) continue;
    state.log().Log(lvl::dbg, cat::file, "Removing temporary file: %s", path.c_str());
    DeleteOneFile(path);
  }
}

}  // namespace vrq
