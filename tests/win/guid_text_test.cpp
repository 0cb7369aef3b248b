// The installation's identifier from the RPC runtime.
#include <gtest/gtest.h>

#include <string>

#include "network/guid_text.h"

namespace vrq {
namespace {

bool IsLowerCaseGuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST(NewGuidText, EachCallGivesANewLowerCaseText) {
  std::string first = "unchanged", second;
  ASSERT_EQ(NewGuidText(&first), 0u);
  ASSERT_EQ(NewGuidText(&second), 0u);
  EXPECT_TRUE(IsLowerCaseGuid(first)) << first;
  EXPECT_TRUE(IsLowerCaseGuid(second)) << second;
  EXPECT_NE(first, second);
  EXPECT_NE(first, "00000000-0000-0000-0000-000000000000");
}

}  // namespace
}  // namespace vrq
