#include "base/file_bitmap.h"

#include <gtest/gtest.h>

namespace vrq {
namespace {

TEST(FileBitmap, BitsOutsideTheSetAreNeitherStoredNorSet) {
  FileBitmap bits(53, true);
  EXPECT_EQ(bits.CountSet(), 53u);
  EXPECT_FALSE(bits.Test(53));
  bits.Set(200);
  bits.Clear(52);
  EXPECT_EQ(bits.CountSet(), 52u);
  bits.ClearAll();
  EXPECT_EQ(bits.CountSet(), 0u);
  bits.SetAll();
  EXPECT_EQ(bits.CountSet(), 53u);
}

TEST(FileBitmap, TextFormIsBytesOfEachWordLeastSignificantFirst) {
  FileBitmap bits(40, false);
  bits.Set(0);
  bits.Set(9);
  bits.Set(39);
  EXPECT_EQ(bits.ToText(), "01020000" "80000000");

  FileBitmap read(40, false);
  ASSERT_TRUE(read.FromText("01020000800000000FFFFFFF"));  // stops at the set's last word
  EXPECT_EQ(read.ToText(), bits.ToText());
  EXPECT_FALSE(read.FromText("0G"));
}

TEST(FileBitmap, CopyKeepsTheSmallerSize) {
  FileBitmap small(4, true), large(64, false);
  large.CopyFrom(small);
  EXPECT_EQ(large.CountSet(), 4u);
  EXPECT_EQ(large.size(), 64u);
  large.Set(40);
  small.ClearAll();
  small.CopyFrom(large);
  EXPECT_EQ(small.CountSet(), 4u);
  EXPECT_EQ(small.size(), 4u);
}

}  // namespace
}  // namespace vrq
