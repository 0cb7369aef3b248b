// The path of the product's instance in the Security Center, and the GUID's text in it.
#include "system/security_center_path.h"

#include <gtest/gtest.h>

namespace vrq {
namespace {

TEST(SecurityCenterPath, GuidTextIsBracedUpperCaseWithEveryLeadingZero) {
  const struct {
    InstanceGuid guid;
    const char* text;
  } kCases[] = {
      {{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, "{00000000-0000-0000-0000-000000000000}"},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
      // Each field in its own width: a small number keeps its zeros, bytes keep their order.
      {{0x1, 0x2, 0x3, {0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB}},
       "{00000001-0002-0003-0405-060708090A0B}"},
      {{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
       "{12345678-9ABC-DEF0-0123-456789ABCDEF}"},
  };
  for (const auto& c : kCases) EXPECT_EQ(BracedGuidText(c.guid), c.text);
}

TEST(SecurityCenterPath, NamesTheInstanceByItsGuidInQuotes) {
  EXPECT_EQ(AntiVirusProductPath(kOwnAntiVirusInstance),
            "AntiVirusProduct.instanceGuid=\"{6B2E1F7A-4C83-4D5E-9A17-3F0C8D2B5E41}\"");
  EXPECT_EQ(AntiVirusProductPath({0x1, 0x2, 0x3, {0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB}}),
            "AntiVirusProduct.instanceGuid=\"{00000001-0002-0003-0405-060708090A0B}\"");
}

}  // namespace
}  // namespace vrq
