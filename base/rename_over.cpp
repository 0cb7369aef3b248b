#include "base/rename_over.h"

#include <cerrno>
#include <cstdio>

namespace vrq {

bool RenameOver(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  // The runtime's rename never replaces a file, and MoveFileEx, which can, does not exist on
  // Windows 9x. So the old file steps aside until the new one has its name, and comes back if
  // the new one cannot take it: its content is on disk under one name or the other throughout.
  const std::string aside = to + ".vrq-old";
  std::remove(aside.c_str());
  const bool stepped_aside = std::rename(to.c_str(), aside.c_str()) == 0;
  if (!stepped_aside && errno != ENOENT) return false;
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    if (stepped_aside) std::rename(aside.c_str(), to.c_str());
    return false;
  }
  if (stepped_aside) std::remove(aside.c_str());
  return true;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;  // replaces in one step
#endif
}

}  // namespace vrq
