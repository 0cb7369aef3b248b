#include "system/vdd_list.h"

#include <algorithm>

#include "system/restart_lists.h"

namespace vrq {

std::vector<std::string> ReadVddPaths(const std::vector<char>& value) {
  std::vector<std::string> paths;
  auto start = value.begin();
  while (start != value.end()) {
    const auto end = std::find(start, value.end(), '\0');
    if (end != start) paths.emplace_back(start, end);
    if (end == value.end()) break;
    start = end + 1;
  }
  return paths;
}

std::vector<char> VddValue(const std::vector<std::string>& paths) {
  std::vector<char> value;
  for (const std::string& path : paths) {
    value.insert(value.end(), path.begin(), path.end());
    value.push_back('\0');
  }
  value.push_back('\0');
  if (value.size() == 1) value.push_back('\0');
  return value;
}

bool RemoveVddPath(std::vector<std::string>& paths, const std::string& path) {
  const auto end = std::remove_if(paths.begin(), paths.end(), [&](const std::string& entry) {
    return SamePathText(entry, path);
  });
  if (end == paths.end()) return false;
  paths.erase(end, paths.end());
  return true;
}

void AddVddPath(std::vector<std::string>& paths, const std::string& path) {
  // An empty entry would end the list early and hide every path after it.
  if (path.empty()) return;
  RemoveVddPath(paths, path);
  paths.push_back(path);
}

}  // namespace vrq
