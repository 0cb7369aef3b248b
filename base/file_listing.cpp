#include "base/file_listing.h"

#include <utility>

namespace vrq {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace

bool NameHasEnds(const std::string& name, const std::string& prefix, const std::string& suffix) {
  return name.size() >= prefix.size() + suffix.size() &&
         SameIgnoringAsciiCase(name.data(), prefix.data(), prefix.size()) &&
         SameIgnoringAsciiCase(name.data() + name.size() - suffix.size(), suffix.data(),
                               suffix.size());
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& prefix,
                                   const std::string& suffix) {
  std::vector<std::string> names;
  for (std::string& name : FilesInFolder(folder))
    if (NameHasEnds(name, prefix, suffix)) names.push_back(std::move(name));
  return names;
}

}  // namespace vrq
