/*
 * Lists a folder's regular files through opendir and readdir, keeping each entry that stat, which
 * follows links, reports as a regular file.
 */
#include <dirent.h>
#include <sys/stat.h>

#include "base/file_listing.h"
#include "base/path_join.h"

namespace vrq {

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> FilesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  // The "." and ".." entries are folders, so the FileExists test drops them.
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (FileExists(JoinFilePath(folder, name))) names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace vrq
