// A driver group's load order as the bytes of its registry value: placing a tag after an
// anchor, taking one out, and values whose count does not match their length.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "system/group_order.h"
#include "tests/native/group_order_bytes.h"

namespace vrq {
namespace {

using Bytes = std::vector<uint8_t>;
using Tags = std::vector<uint32_t>;

// Builds the expected bytes with the test helper rather than with GroupOrderValue, and takes the
// count apart from the tags, so a value can state a count that its tags do not match.
Bytes ValueOf(uint32_t count, const Tags& tags, const Bytes& extra = {}) {
  return test::GroupOrderValue(count, tags, extra);
}

// The count comes first and each word is written low byte first: the count 2 gives 2 0 0 0, and
// 0x11223344 gives 44 33 22 11. An empty list still yields the four-byte count 0, and reading the
// bytes back gives the same tags.
TEST(GroupOrder, ValueIsALittleEndianCountThenTheTags) {
  EXPECT_EQ(GroupOrderValue({0x11223344, 7}),
            (Bytes{2, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 7, 0, 0, 0}));
  EXPECT_EQ(GroupOrderValue({}), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(ReadGroupOrderTags(Bytes{2, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 7, 0, 0, 0}),
            (Tags{0x11223344, 7}));
}

// Damaged or hostile values: the list is what the count says, as far as the bytes hold it.
TEST(GroupOrder, ReadingNeverGoesPastTheValuesBytes) {
  const struct {
    const char* what;
    Bytes value;
    Tags tags;
  } kCases[] = {
      {"empty value", {}, {}},
      {"shorter than a count", {1, 0, 0}, {}},
      {"count 0 with tags after it", ValueOf(0, {5, 6}), {}},
      {"count matching", ValueOf(3, {1, 2, 3}), {1, 2, 3}},
      {"count larger than the bytes hold", ValueOf(5, {1, 2}), {1, 2}},
      {"count of all ones", ValueOf(0xFFFFFFFF, {9}), {9}},
      {"count smaller than the bytes hold", ValueOf(1, {1, 2, 3}), {1}},
      {"a partial last tag", ValueOf(3, {1, 2}, {0x33, 0x44}), {1, 2}},
      {"odd length", ValueOf(2, {1}, {0x33, 0x44, 0x55}), {1}},
  };
  // The tags read are as many as the count says, but only whole four-byte words after the count
  // are used. For count 3 with two tags and two stray bytes, the 14 bytes hold two whole words, so
  // the result is {1, 2}. A count of 0xFFFFFFFF with one tag gives that one tag.
  for (const auto& c : kCases) EXPECT_EQ(ReadGroupOrderTags(c.value), c.tags) << c.what;
}

// Each case expects the lowest value from 0x10000000 up that is not listed. Tags below that range
// (1, 2, 219, 0x0FFFFFFF) or far above it (0xFFFFFFFF) do not move it. In {0x10000000, 0x10000002}
// the gap 0x10000001 is taken.
TEST(GroupOrder, NewTagIsTheSmallestFreeOneFromTheOwnRangeUp) {
  const struct {
    Tags list;
    uint32_t expected;
  } kCases[] = {
      {{}, 0x10000000},
      {{1, 2, 219}, 0x10000000},
      {{0x10000000}, 0x10000001},
      {{0x10000001, 5, 0x10000000}, 0x10000002},
      {{0x10000000, 0x10000002}, 0x10000001},
      {{0x0FFFFFFF, 0xFFFFFFFF}, 0x10000000},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(FirstFreeDriverTag(c.list), c.expected) << testing::PrintToString(c.list);
}

TEST(GroupOrder, ATagGoesRightAfterItsAnchorAndOnlyWhenTheAnchorIsListed) {
  const struct {
    const char* what;
    Tags list;
    uint32_t anchor;
    bool placed;
    Tags after;
  } kCases[] = {
      {"anchor first", {219, 3, 4}, 219, true, {219, 0x10000000, 3, 4}},
      {"anchor in the middle", {3, 219, 4}, 219, true, {3, 219, 0x10000000, 4}},
      {"anchor last", {3, 4, 219}, 219, true, {3, 4, 219, 0x10000000}},
      {"only the anchor", {219}, 219, true, {219, 0x10000000}},
      {"anchor twice: after the first", {219, 3, 219}, 219, true, {219, 0x10000000, 3, 219}},
      {"anchor absent", {3, 4}, 219, false, {3, 4}},
      {"empty list", {}, 219, false, {}},
  };
  for (const auto& c : kCases) {
    Tags list = c.list;
    // The new tag is chosen from the list before insertion, so every placed case adds 0x10000000.
    // With the anchor absent the call returns false and leaves the list as it was. With the anchor
    // listed twice, only the first occurrence gets the tag.
    EXPECT_EQ(InsertTagAfter(list, c.anchor, FirstFreeDriverTag(list)), c.placed) << c.what;
    EXPECT_EQ(list, c.after) << c.what;
  }
}

TEST(GroupOrder, ASecondDriverAfterTheSameAnchorComesBeforeTheFirst) {
  Tags list = {3, 219, 4};
  ASSERT_TRUE(InsertTagAfter(list, 219, FirstFreeDriverTag(list)));
  ASSERT_TRUE(InsertTagAfter(list, 219, FirstFreeDriverTag(list)));
  // 0x10000000 went in right after 219. The next free tag, 0x10000001, is then placed right after
  // 219 again, ahead of 0x10000000.
  EXPECT_EQ(list, (Tags{3, 219, 0x10000001, 0x10000000, 4}));
  // The count written is the list's real size, 5.
  EXPECT_EQ(GroupOrderValue(list), ValueOf(5, list));
}

TEST(GroupOrder, RemovalTakesOutOnlyThatTagAndKeepsTheOthersInOrder) {
  const struct {
    const char* what;
    Tags list;
    uint32_t tag;
    bool removed;
    Tags after;
  } kCases[] = {
      {"first", {7, 3, 4}, 7, true, {3, 4}},
      {"middle", {3, 7, 4}, 7, true, {3, 4}},
      {"last", {3, 4, 7}, 7, true, {3, 4}},
      {"only", {7}, 7, true, {}},
      {"listed twice", {7, 3, 7}, 7, true, {3}},
      {"absent", {3, 4}, 7, false, {3, 4}},
      {"empty list", {}, 7, false, {}},
  };
  for (const auto& c : kCases) {
    Tags list = c.list;
    // Every occurrence of the tag is removed ("listed twice" leaves {3}). The result tells whether
    // any was found.
    EXPECT_EQ(RemoveTag(list, c.tag), c.removed) << c.what;
    EXPECT_EQ(list, c.after) << c.what;
  }
}

// A damaged value that is changed is written back whole: its count then matches its tags.
TEST(GroupOrder, AChangedDamagedValueIsWrittenBackConsistent) {
  // Count 9, but only two whole tags and one stray byte, so the list read is {3, 219}. After the
  // insertion the value is written with count 3 and without the stray byte.
  Tags list = ReadGroupOrderTags(ValueOf(9, {3, 219}, {0x01}));
  ASSERT_TRUE(InsertTagAfter(list, 219, FirstFreeDriverTag(list)));
  EXPECT_EQ(GroupOrderValue(list), ValueOf(3, {3, 219, 0x10000000}));

  // Count 1 lists only 7. The stored 8 lies past the count, and removing 7 leaves just a zero
  // count.
  list = ReadGroupOrderTags(ValueOf(1, {7, 8}));
  EXPECT_FALSE(RemoveTag(list, 8)) << "a tag stored after the count's end is not listed";
  ASSERT_TRUE(RemoveTag(list, 7));
  EXPECT_EQ(GroupOrderValue(list), ValueOf(0, {}));
}

}  // namespace
}  // namespace vrq
