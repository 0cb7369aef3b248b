#include "config/path_join.h"

namespace vrq {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '\\' || (!name.empty() && name.front() == '\\')) return folder + name;
  return folder + '\\' + name;
}

}  // namespace vrq
