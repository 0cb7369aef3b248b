// Facts about the running Windows, as bits that the engine tests with TestOsFlag.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

enum : uint32_t {
  kOsWin9x = 0x1,
  kOsWin95 = 0x2,
  kOsWin98 = 0x4,
  kOsWinMe = 0x8,
  kOsNt = 0x100,
  kOsNt4 = 0x200,
  kOsWin2000 = 0x400,
  kOsWinXpOrLater = 0x800,
  kOsServer = 0x10000,
  kOsWow64 = 0x20000,      // 64-bit Windows other than x64
  kOsWow64OnX64 = 0x40000,
};

struct OsVersion {
  uint32_t platform = 0;  // VER_PLATFORM_WIN32_WINDOWS 1, VER_PLATFORM_WIN32_NT 2
  uint32_t major = 0, minor = 0, build = 0;
  std::string service_pack;
  uint16_t service_pack_word = 0;  // high byte major, low byte minor
  bool server = false;             // ProductType ServerNT or LanmanNT
  bool wow64 = false;
  bool native_amd64 = false;       // native processor architecture 9
};

uint32_t ComputeOsFlags(const OsVersion& os);

inline bool TestOsFlag(uint32_t flags, uint32_t mask) { return (flags & mask) != 0; }

// An Internet Explorer version text "major.minor.more": true when it is at least major.minor.
// A text with fewer than two dots is not a version.
bool IsVersionTextAtLeast(const std::string& text, int major, int minor);

// Windows 2000 and later know the "Global\" namespace for named kernel objects.
inline bool HasGlobalNamespace(uint32_t flags) {
  return TestOsFlag(flags, kOsWin2000 | kOsWinXpOrLater);
}

}  // namespace vrq
