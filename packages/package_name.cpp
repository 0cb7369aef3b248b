#include "packages/package_name.h"

namespace vrq {

bool IsSafePackageName(const std::string& name) {
  if (name.empty() || name.size() > kMaxPackageNameChars) return false;
  for (char c : name) {
    // Not isalnum: the locale's code page would admit letters beyond ASCII.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace vrq
