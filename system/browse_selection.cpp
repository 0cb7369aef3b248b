#include "system/browse_selection.h"

#include "base/path_join.h"

namespace vrq {

std::string InitialBrowseSelection(const std::string& path) {
  if (path.empty()) return path;
  std::string root = PathRoot(path);
  return path.size() < root.size() ? root : path;
}

}  // namespace vrq
