// The names of the engine's temporary files, and which recorded names its clean-up trusts.
#include <gtest/gtest.h>

#include "system/temporary_names.h"

namespace vrq {
namespace {

TEST(TemporaryNames, AreMadeOfTheDestinationsFirstCharactersOrTheWorkingFilePrefix) {
  // As the cases show, BesideName keeps up to three leading characters of the destination ("a"
  // keeps one) and adds the low 16 bits as four uppercase hex digits, so 0x12345 gives "2345".
  EXPECT_EQ(BesideName("vrqCrt71.dll", 0x1A2B), "vrq1A2B.tmp");
  EXPECT_EQ(BesideName("setup.ini", 7), "set0007.tmp");
  EXPECT_EQ(BesideName("a", 0x12345), "a2345.tmp");
  // WorkingFileName puts "~vr" before the low 20 bits as five lowercase hex digits: 0xabc gives
  // "00abc", and 0x1234567 is cut to "34567".
  EXPECT_EQ(WorkingFileName(0xabc), "~vr00abc.tmp");
  EXPECT_EQ(WorkingFileName(0x1234567), "~vr34567.tmp");
  for (unsigned n : {0u, 1u, 0xFFFFu})
    EXPECT_TRUE(IsOwnTemporaryName(BesideName("vrqCrt71.dll", n))) << n;
  EXPECT_TRUE(IsOwnTemporaryName(WorkingFileName(0xFFFFF)));
}

TEST(TemporaryNames, OnlyTheEnginesFormsCountAsItsOwn) {
  // The cases show what the check accepts: any case, zero to three leading characters of any kind
  // ("a.d" included), then exactly four hex digits and ".tmp", or "~vr" with five. It refuses four
  // prefix characters, three or six digits, a non-hex digit, an extension after ".tmp", and
  // anything with a separator or drive prefix.
  const struct {
    const char* name;
    bool own;
  } kCases[] = {
      {"vrq1A2B.tmp", true},    {"VRQ1a2b.TMP", true},      {"set0007.tmp", true},
      {"a.d1234.tmp", true},    {"ab1234.tmp", true},       {"1234.tmp", true},
      {"~vr00abc.tmp", true},   {"explorer.exe", false},    {"vrq1A2B.tmp.exe", false},
      {"vrq1A2B.tm", false},    {"vrqCrt71.dll", false},    {"vrqz1A2B.tmp", false},
      {"vrq1A2G.tmp", false},   {"vrq123.tmp", false},      {"vrq123456.tmp", false},
      {"setup.tmp", false},     {".tmp", false},            {"x\\vrq1234.tmp", false},
      {"C:vrq1234.tmp", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsOwnTemporaryName(c.name), c.own) << c.name;
}

}  // namespace
}  // namespace vrq
