#include "config/os_flags.h"

#include <gtest/gtest.h>

namespace vrq {
namespace {

TEST(OsFlags, EveryFamilyTheProductKnows) {
  struct Case {
    const char* name;
    OsVersion os;
    uint32_t flags;
  };
  auto v = [](uint32_t platform, uint32_t major, uint32_t minor, bool server = false,
              bool wow64 = false, bool amd64 = false) {
    OsVersion os;
    os.platform = platform;
    os.major = major;
    os.minor = minor;
    os.server = server;
    os.wow64 = wow64;
    os.native_amd64 = amd64;
    return os;
  };
  const Case kCases[] = {
      {"Windows 95", v(1, 4, 0), 0x1 | 0x2},
      {"Windows 98", v(1, 4, 10), 0x1 | 0x4},
      {"Windows Me", v(1, 4, 90), 0x1 | 0x8},
      {"NT 4", v(2, 4, 0), 0x100 | 0x200},
      {"Windows 2000", v(2, 5, 0), 0x100 | 0x400},
      {"Windows XP", v(2, 5, 1), 0x100 | 0x800},
      {"Windows XP x64", v(2, 5, 2, false, true, true), 0x100 | 0x800 | 0x40000},
      {"Windows 2003 Server", v(2, 5, 2, true), 0x100 | 0x800 | 0x10000},
      {"64-bit Windows on Itanium", v(2, 5, 2, false, true, false), 0x100 | 0x800 | 0x20000},
      {"Windows 7", v(2, 6, 1), 0x100 | 0x800},
  };
  for (const Case& c : kCases) EXPECT_EQ(ComputeOsFlags(c.os), c.flags) << c.name;
  EXPECT_TRUE(HasGlobalNamespace(0x100 | 0x400));
  EXPECT_FALSE(HasGlobalNamespace(0x100 | 0x200));
  EXPECT_TRUE(TestOsFlag(0x100 | 0x800, 0x1 | 0x800));
}

TEST(OsFlags, InternetExplorerVersionText) {
  EXPECT_FALSE(IsVersionTextAtLeast("6.0", 4, 1));  // one dot is not a version
  EXPECT_FALSE(IsVersionTextAtLeast("", 4, 1));
  EXPECT_TRUE(IsVersionTextAtLeast("6.0.2900.2180", 4, 1));
  EXPECT_TRUE(IsVersionTextAtLeast("4.72.3110.0", 4, 1));
  EXPECT_FALSE(IsVersionTextAtLeast("4.0.950", 4, 1));
  EXPECT_TRUE(IsVersionTextAtLeast("4.1.0", 4, 1));
}

}  // namespace
}  // namespace vrq
