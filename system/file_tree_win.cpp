#include "system/file_tree.h"

#include <windows.h>

#include "base/path_join.h"
#include "system/pending_renames.h"

namespace vrq {

std::vector<std::string> ListFolder(const std::string& pattern, ListKind kind) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (is_folder == (kind == ListKind::kFolders)) names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

uint32_t CreateFolderPath(const std::string& path) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  if (CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  const size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos || slash == 0 || path[slash - 1] == ':')
    return ERROR_PATH_NOT_FOUND;
  uint32_t parent = CreateFolderPath(path.substr(0, slash));
  if (parent != 0) return parent;
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS
             ? 0
             : ERROR_PATH_NOT_FOUND;
}

void DeleteFolderTree(const SGW32P& state, const std::string& folder, bool restart_time_fallback) {
  for (const std::string& name : ListFolder(JoinPath(folder, "*"), ListKind::kFolders))
    DeleteFolderTree(state, JoinPath(folder, name), restart_time_fallback);
  for (const std::string& name : ListFolder(JoinPath(folder, "*"), ListKind::kFiles)) {
    const std::string file = JoinPath(folder, name);
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file.c_str());
  }
  RemoveDirectoryA(folder.c_str());
}

void RemoveTmpFiles(const SGW32P& state, const std::string& folder, bool recurse) {
  if (folder.empty()) return;
  for (const std::string& name : ListFolder(JoinPath(folder, "*"), ListKind::kFiles)) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || name.compare(dot + 1, 3, "tmp") != 0) continue;
    const std::string file = JoinPath(folder, name);
    if (IsPendingRenameInSystem(state, file)) continue;
    state.log().Log(lvl::dbg, cat::file, "Removing temporary file: %s", file.c_str());
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file.c_str());
  }
  if (!recurse) return;
  for (const std::string& name : ListFolder(JoinPath(folder, "*"), ListKind::kFolders))
    RemoveTmpFiles(state, JoinPath(folder, name), true);
}

}  // namespace vrq
