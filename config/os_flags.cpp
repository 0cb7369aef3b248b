#include "config/os_flags.h"

#include <cstdlib>

namespace vrq {

uint32_t ComputeOsFlags(const OsVersion& os) {
  uint32_t flags = 0;
  if (os.platform == 1 && os.major == 4) {
    flags |= kOsWin9x;
    if (os.minor == 0) flags |= kOsWin95;
    else if (os.minor <= 89) flags |= kOsWin98;
    else flags |= kOsWinMe;
  } else if (os.platform == 2) {
    flags |= kOsNt;
    if (os.major == 4) flags |= kOsNt4;
    else if (os.major == 5 && os.minor == 0) flags |= kOsWin2000;
    else flags |= kOsWinXpOrLater;
  }
  if (os.server) flags |= kOsServer;
  if (os.wow64) flags |= os.native_amd64 ? kOsWow64OnX64 : kOsWow64;
  return flags;
}

bool IsVersionTextAtLeast(const std::string& text, int major, int minor) {
  const size_t first_dot = text.find('.');
  if (first_dot == std::string::npos) return false;
  const size_t second_dot = text.find('.', first_dot + 1);
  if (second_dot == std::string::npos) return false;
  const int installed_major = std::atoi(text.substr(0, first_dot).c_str());
  const int installed_minor = std::atoi(text.substr(first_dot + 1, second_dot - first_dot - 1).c_str());
  return installed_major > major || (installed_major == major && installed_minor >= minor);
}

}  // namespace vrq
