#include "base/path_join.h"

namespace vrq {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '\\' || (!name.empty() && name.front() == '\\')) return folder + name;
  return folder + '\\' + name;
}

std::string JoinFilePath(const std::string& folder, const std::string& name) {
#if defined(_WIN32)
  return JoinPath(folder, name);
#else
  if (folder.empty()) return name;
  if (folder.back() == '/' || (!name.empty() && name.front() == '/')) return folder + name;
  return folder + '/' + name;
#endif
}

}  // namespace vrq
