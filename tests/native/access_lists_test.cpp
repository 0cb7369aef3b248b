// The rules about who may write a folder, over descriptors written byte by byte as Windows keeps
// them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "system/access_lists.h"

namespace vrq {
namespace {

const SidBytes kUser = MakeSid(5, {21, 1, 2, 3, 1000});
const SidBytes kDefaultOwner = AdministratorsSid();
const SidBytes kEveryone = MakeSid(1, {0});
const SidBytes kUsers = MakeSid(5, {32, 545});
const SidBytes kCreatorOwner = MakeSid(3, {0});
const std::vector<SidBytes> kTrusted = {kUser, kDefaultOwner, LocalSystemSid(),
                                        AdministratorsSid()};

void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// One entry in its bytes; object entries get the flags word and one GUID before the identifier.
std::vector<uint8_t> Entry(uint8_t type, uint8_t flags, uint32_t mask, const SidBytes& sid) {
  std::vector<uint8_t> body;
  Put32(&body, mask);
  if (type == 5) {
    Put32(&body, 1);
    body.insert(body.end(), 16, 0xAB);
  }
  body.insert(body.end(), sid.begin(), sid.end());
  std::vector<uint8_t> entry = {type, flags};
  Put16(&entry, static_cast<uint32_t>(4 + body.size()));
  entry.insert(entry.end(), body.begin(), body.end());
  return entry;
}

// A self-relative descriptor: header, owner, then the access list (none when `dacl` is null).
std::vector<uint8_t> Descriptor(const SidBytes& owner,
                                const std::vector<std::vector<uint8_t>>* dacl) {
  std::vector<uint8_t> acl = {2, 0};
  size_t entries_size = 0;
  if (dacl)
    for (const auto& e : *dacl) entries_size += e.size();
  Put16(&acl, static_cast<uint32_t>(8 + entries_size));
  Put16(&acl, dacl ? static_cast<uint32_t>(dacl->size()) : 0);
  Put16(&acl, 0);
  if (dacl)
    for (const auto& e : *dacl) acl.insert(acl.end(), e.begin(), e.end());
  std::vector<uint8_t> out = {1, 0};
  Put16(&out, 0x8000 | (dacl ? 0x0004 : 0));
  Put32(&out, 20);
  Put32(&out, 0);
  Put32(&out, 0);
  Put32(&out, dacl ? static_cast<uint32_t>(20 + owner.size()) : 0);
  out.insert(out.end(), owner.begin(), owner.end());
  if (dacl) out.insert(out.end(), acl.begin(), acl.end());
  return out;
}

TEST(AccessLists, OthersMayWrite) {
  const uint32_t read_execute = 0x001200A9;
  const struct {
    const char* description;
    bool null_list;
    std::vector<std::vector<uint8_t>> entries;
    bool others_may_write;
  } cases[] = {
      {"null list: everyone", true, {}, true},
      {"empty list: nobody", false, {}, false},
      {"trusted accounts only",
       false,
       {Entry(0, 3, kFileAllAccess, kUser), Entry(0, 3, kFileAllAccess, LocalSystemSid()),
        Entry(0, 3, kFileAllAccess, AdministratorsSid())},
       false},
      {"everyone may read",
       false,
       {Entry(0, 3, kFileAllAccess, kUser), Entry(0, 3, read_execute, kEveryone)},
       false},
      {"users may add files (the Temp folder)", false, {Entry(0, 2, 0x00100002, kUsers)}, true},
      {"users may add subfolders", false, {Entry(0, 0, 0x00000004, kUsers)}, true},
      {"delete child", false, {Entry(0, 0, 0x00000040, kEveryone)}, true},
      {"delete", false, {Entry(0, 0, 0x00010000, kEveryone)}, true},
      {"write DAC", false, {Entry(0, 0, 0x00040000, kEveryone)}, true},
      {"write owner", false, {Entry(0, 0, 0x00080000, kEveryone)}, true},
      {"generic write", false, {Entry(0, 0, 0x40000000, kEveryone)}, true},
      {"generic all", false, {Entry(0, 0, 0x10000000, kEveryone)}, true},
      {"inherit-only full control of CREATOR OWNER",
       false,
       {Entry(0, 0x0B, kFileAllAccess, kCreatorOwner)},
       false},
      {"CREATOR OWNER on the folder itself",
       false,
       {Entry(0, 3, kFileAllAccess, kCreatorOwner)},
       true},
      {"a deny entry first does not count",
       false,
       {Entry(1, 0, kFileAllAccess, kEveryone), Entry(0, 0, 0x2, kEveryone)},
       true},
      {"deny entries alone", false, {Entry(1, 0, kFileAllAccess, kEveryone)}, false},
      {"allow object entry", false, {Entry(5, 0, 0x2, kUsers)}, true},
      {"allow callback entry", false, {Entry(9, 0, 0x2, kUsers)}, true},
      {"an audit entry in the list", false, {Entry(2, 0, kFileAllAccess, kEveryone)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const std::vector<uint8_t> bytes = Descriptor(kUser, c.null_list ? nullptr : &c.entries);
    SecurityView view;
    ASSERT_TRUE(ParseSecurityDescriptor(bytes.data(), bytes.size(), &view));
    EXPECT_EQ(view.owner, kUser);
    EXPECT_EQ(view.dacl_present, !c.null_list);
    EXPECT_EQ(view.dacl.size(), c.entries.size());
    EXPECT_EQ(OthersMayWrite(view, kTrusted), c.others_may_write);
  }
}

TEST(AccessLists, BrokenBytesAreRefused) {
  const std::vector<std::vector<uint8_t>> entries = {Entry(0, 3, kFileAllAccess, kUser)};
  const std::vector<uint8_t> good = Descriptor(kUser, &entries);
  const size_t acl = 20 + kUser.size();
  struct Break {
    const char* description;
    size_t at;
    uint8_t value;
  };
  const Break breaks[] = {
      {"revision", 0, 2},
      {"not self-relative", 3, 0x00},
      {"owner beyond the end", 4, 0xF0},
      {"owner's sub authority count", 20 + 1, 40},
      {"list size beyond the end", acl + 2, 0xF0},
      {"more entries than bytes", acl + 4, 2},
      {"entry size beyond the list", acl + 8 + 2, 0xF0},
      {"entry smaller than its header", acl + 8 + 2, 3},
      {"entry's identifier revision", acl + 8 + 8, 7},
  };
  SecurityView view;
  ASSERT_TRUE(ParseSecurityDescriptor(good.data(), good.size(), &view));
  for (const Break& b : breaks) {
    SCOPED_TRACE(b.description);
    std::vector<uint8_t> bytes = good;
    bytes[b.at] = b.value;
    EXPECT_FALSE(ParseSecurityDescriptor(bytes.data(), bytes.size(), &view));
  }
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(ParseSecurityDescriptor(good.data(), cut, &view)) << "cut at " << cut;
}

TEST(AccessLists, PrivateFolderDescriptorGrantsOnlyItsHolders) {
  const std::vector<uint8_t> bytes =
      PrivateFolderDescriptor({kUser, LocalSystemSid(), AdministratorsSid(), kUser, {1, 2, 3}});
  SecurityView view;
  ASSERT_TRUE(ParseSecurityDescriptor(bytes.data(), bytes.size(), &view));
  EXPECT_TRUE(view.owner.empty());
  EXPECT_TRUE(view.dacl_present);
  EXPECT_TRUE(view.dacl_protected);
  const SidBytes expected[] = {kUser, LocalSystemSid(), AdministratorsSid()};
  ASSERT_EQ(view.dacl.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(view.dacl[i].type, kAceAllowed);
    EXPECT_EQ(view.dacl[i].flags, kAceObjectInherit | kAceContainerInherit);
    EXPECT_EQ(view.dacl[i].mask, kFileAllAccess);
    EXPECT_EQ(view.dacl[i].sid, expected[i]);
  }
  EXPECT_FALSE(OthersMayWrite(view, kTrusted));
  EXPECT_TRUE(OthersMayWrite(view, {LocalSystemSid()}));
}

TEST(AccessLists, Identifiers) {
  EXPECT_EQ(LocalSystemSid(), (SidBytes{1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}));
  EXPECT_EQ(AdministratorsSid(), (SidBytes{1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0}));
}

}  // namespace
}  // namespace vrq
