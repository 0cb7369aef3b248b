/*
 * Lists a folder's files through a FindFirstFileA search on "folder\*", keeping each entry without
 * the directory attribute, which also drops "." and "..".
 */
#include <windows.h>

#include "base/file_listing.h"
#include "base/path_join.h"

namespace vrq {

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> FilesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  // Without this check JoinPath would give the bare pattern "*", which searches the current
  // folder.
  if (folder.empty()) return names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(JoinPath(folder, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

}  // namespace vrq
