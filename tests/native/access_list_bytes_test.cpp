// Access lists and identifiers as bytes: the splitting both the update service's edits and the
// storage folder's checks read lists with, and the service's edits of the window station's and
// desktop's lists: what it adds for one program is what it later takes out, and nothing else.
#include "base/access_list_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vrq {
namespace {

using Bytes = std::vector<uint8_t>;

// S-1-5-5-0-<rid>: a logon identifier.
Bytes LogonSid(uint8_t rid) {
  return {1, 2, 0, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0, 0, 0, 0, rid, 0, 0, 0};
}
// S-1-1-0: everyone.
const Bytes kWorld = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};

AccessEntryBytes Allow(uint32_t mask, const Bytes& sid, uint8_t flags = 0) {
  return EncodeAccessEntry(0, flags, mask, sid.data(), sid.size());
}

// A list of the system's shape with room to spare after its entries, as the system leaves it.
Bytes ListWithSlack(const std::vector<AccessEntryBytes>& entries, size_t slack) {
  Bytes list = JoinAccessList(entries);
  list.insert(list.end(), slack, 0);
  list[2] = static_cast<uint8_t>(list.size());
  list[3] = static_cast<uint8_t>(list.size() >> 8);
  return list;
}

std::vector<AccessEntryBytes> Entries(const Bytes& list) {
  std::vector<AccessEntryBytes> entries;
  EXPECT_TRUE(SplitAccessList(list.data(), list.size(), &entries));
  return entries;
}

TEST(AccessListBytes, EntryIsTypeFlagsSizeMaskAndIdentifier) {
  const Bytes sid = LogonSid(0x2A);
  const AccessEntryBytes entry = EncodeAccessEntry(0, 0x0B, 0xF0000000, sid.data(), sid.size());
  Bytes expected = {0x00, 0x0B, 28, 0, 0x00, 0x00, 0x00, 0xF0};
  expected.insert(expected.end(), sid.begin(), sid.end());
  EXPECT_EQ(entry, expected);
  // An identifier of no multiple of four is padded with zeros.
  const Bytes odd = {1, 0, 0, 0, 0, 0, 0, 5, 0xAA};
  EXPECT_EQ(EncodeAccessEntry(1, 0, 1, odd.data(), odd.size()),
            (Bytes{1, 0, 20, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5, 0xAA, 0, 0, 0}));
}

TEST(AccessListBytes, ListIsHeaderThenEntries) {
  const AccessEntryBytes a = Allow(1, kWorld), b = Allow(2, LogonSid(7));
  Bytes expected = {2, 0, 8 + 20 + 28, 0, 2, 0, 0, 0};
  expected.insert(expected.end(), a.begin(), a.end());
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(JoinAccessList({a, b}), expected);
  EXPECT_EQ(Entries(expected), (std::vector<AccessEntryBytes>{a, b}));
  EXPECT_EQ(JoinAccessList({}), (Bytes{2, 0, 8, 0, 0, 0, 0, 0}));
  // Room to spare after the entries is read past and not kept.
  EXPECT_EQ(Entries(ListWithSlack({a, b}, 64)), (std::vector<AccessEntryBytes>{a, b}));
  // A list has at most 64 KiB.
  const std::vector<AccessEntryBytes> too_many(2400, Allow(1, LogonSid(1)));
  EXPECT_TRUE(JoinAccessList(too_many).empty());
}

TEST(AccessListBytes, MalformedListsAreRefused) {
  const Bytes good = JoinAccessList({Allow(1, kWorld), Allow(2, LogonSid(3))});
  auto with = [&good](size_t at, uint8_t value) {
    Bytes changed = good;
    changed[at] = value;
    return changed;
  };
  struct Case {
    const char* name;
    Bytes list;
    bool any_revision_splits;  // only the edits refuse it: the layout itself is sound
  };
  const Case kCases[] = {
      {"shorter than a header", Bytes(good.begin(), good.begin() + 7), false},
      {"shorter than its stated size", Bytes(good.begin(), good.end() - 1), false},
      {"revision 3", with(0, 3), true},
      {"size smaller than a header", with(2, 4), false},
      {"one entry more than there is", with(4, 3), false},
      {"an entry shorter than its header", with(8 + 2, 3), false},
      {"an entry running past the list", with(8 + 2, 200), false},
  };
  for (const Case& c : kCases) {
    std::vector<AccessEntryBytes> entries;
    EXPECT_EQ(SplitAccessListEntries(c.list.data(), c.list.size(), &entries),
              c.any_revision_splits)
        << c.name;
    EXPECT_FALSE(SplitAccessList(c.list.data(), c.list.size(), &entries)) << c.name;
    EXPECT_TRUE(AppendAccessEntries(c.list.data(), c.list.size(), {Allow(1, kWorld)}).empty())
        << c.name;
    Bytes result;
    size_t removed = 0;
    EXPECT_FALSE(RemoveAccessEntries(c.list.data(), c.list.size(), {}, &result, &removed))
        << c.name;
  }
  std::vector<AccessEntryBytes> entries;
  EXPECT_FALSE(SplitAccessList(nullptr, 0, &entries));
  EXPECT_FALSE(SplitAccessListEntries(nullptr, 0, &entries));
  // Revision 4 (object entries) is read and kept.
  const Bytes four = with(0, 4);
  EXPECT_TRUE(SplitAccessList(four.data(), four.size(), &entries));
  EXPECT_EQ(AppendAccessEntries(four.data(), four.size(), {})[0], 4);
}

TEST(AccessListBytes, IdentifierLength) {
  const SidBytes user = MakeSid(5, {21, 1, 2, 3, 1000});
  EXPECT_EQ(SidLength(user.data(), user.size()), 28u);
  EXPECT_EQ(SidLength(user.data(), user.size() - 1), 0u);
  EXPECT_EQ(SidLength(nullptr, 0), 0u);
}

TEST(AccessListBytes, AddedEntriesFollowTheListsOwn) {
  const AccessEntryBytes own = Allow(0x37F, kWorld), added = Allow(0xF01FF, LogonSid(9));
  const Bytes list = ListWithSlack({own}, 12);
  EXPECT_EQ(AppendAccessEntries(list.data(), list.size(), {added}), JoinAccessList({own, added}));
  // No list yet: the added entries alone.
  EXPECT_EQ(AppendAccessEntries(nullptr, 0, {added}), JoinAccessList({added}));
}

// Two requests for the same logon identifier add equal entries; each takes out one instance of
// its own, in either order, and the list ends as it began. Entries of others, also of the same
// identifier with other rights or flags, stay.
TEST(AccessListBytes, EachRequestTakesOutExactlyWhatItAdded) {
  const Bytes logon = LogonSid(5);
  const std::vector<AccessEntryBytes> base = {Allow(0x37F, kWorld), Allow(0x37F, logon),
                                              Allow(0xF0000000, logon, 0x0B)};
  const std::vector<AccessEntryBytes> request = {Allow(0xF0000000, logon, 0x0B),
                                                 Allow(0xF037F, logon, 0x04)};
  const Bytes before = ListWithSlack(base, 20);
  const Bytes one = AppendAccessEntries(before.data(), before.size(), request);
  const Bytes two = AppendAccessEntries(one.data(), one.size(), request);
  ASSERT_EQ(Entries(two).size(), base.size() + 4);

  Bytes after_first, after_both;
  size_t removed = 0;
  ASSERT_TRUE(RemoveAccessEntries(two.data(), two.size(), request, &after_first, &removed));
  EXPECT_EQ(removed, 2u);
  EXPECT_EQ(after_first, one);
  ASSERT_TRUE(
      RemoveAccessEntries(after_first.data(), after_first.size(), request, &after_both, &removed));
  EXPECT_EQ(removed, 2u);
  EXPECT_EQ(Entries(after_both), base);

  // Entries are told apart by their bytes alone: once the requests' are gone, the next removal
  // takes the list's own equal entry and no other.
  Bytes again;
  ASSERT_TRUE(RemoveAccessEntries(after_both.data(), after_both.size(), request, &again, &removed));
  EXPECT_EQ(removed, 1u);  // the base's equal entry is the only instance left
  EXPECT_EQ(Entries(again), (std::vector<AccessEntryBytes>{base[0], base[1]}));
  const std::vector<AccessEntryBytes> absent = {Allow(0xF037F, LogonSid(6), 0x04)};
  ASSERT_TRUE(RemoveAccessEntries(after_both.data(), after_both.size(), absent, &again, &removed));
  EXPECT_EQ(removed, 0u);
  EXPECT_EQ(Entries(again), base);
}

}  // namespace
}  // namespace vrq
