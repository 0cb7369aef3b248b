// The update service's grants on shared objects, with the service's own code: what one grant
// adds it takes out again, one instance of each entry, while others add and take out entries
// for the same identifier at the same time. Wine's Get/SetUserObjectSecurity are stubs (an
// empty descriptor, nothing stored), so the grants here change an event's list, which Wine
// stores and reads back exactly.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "service/access_grant_win.h"
#include "service/nt_functions_win.h"
#include "system/handles.h"

namespace vrq {
namespace {

bool ReadKernelList(HANDLE object, std::vector<uint8_t>* list, bool* present) {
  list->clear();
  *present = false;
  DWORD size = 0;
  GetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<uint8_t> descriptor(size);
  BOOL has_list = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (size == 0 ||
      !GetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, descriptor.data(), size, &size) ||
      !GetSecurityDescriptorDacl(descriptor.data(), &has_list, &acl, &defaulted))
    return false;
  if (!has_list || !acl) return true;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(acl);
  list->assign(bytes, bytes + acl->AclSize);
  *present = true;
  return true;
}

bool WriteKernelList(HANDLE object, const std::vector<uint8_t>& list) {
  std::vector<DWORD> aligned((list.size() + 3) / 4);
  std::memcpy(aligned.data(), list.data(), list.size());
  SECURITY_DESCRIPTOR descriptor;
  return InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(aligned.data()),
                                   FALSE) &&
         SetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, &descriptor);
}

void CloseKernelObject(HANDLE object) { CloseHandle(object); }

const SecuredObjectKind kEventKind = {ReadKernelList, WriteKernelList, CloseKernelObject};

// S-1-5-5-0-<rid>: a logon identifier.
std::vector<uint8_t> LogonSid(uint8_t rid) {
  return {1, 2, 0, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0, 0, 0, 0, rid, 0, 0, 0};
}

std::vector<AccessEntryBytes> EntriesFor(uint8_t rid) {
  const std::vector<uint8_t> sid = LogonSid(rid);
  return {EncodeAccessEntry(0, 0x0B, 0xF0000000, sid.data(), sid.size()),
          EncodeAccessEntry(0, 0x04, 0x000F037F, sid.data(), sid.size())};
}

class AccessGrantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadNtFunctions();
    event_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event_);
    const std::vector<uint8_t> world = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    base_ = {EncodeAccessEntry(0, 0, EVENT_ALL_ACCESS, world.data(), world.size())};
    ASSERT_TRUE(WriteKernelList(event_.get(), JoinAccessList(base_)));
    ASSERT_EQ(Entries(), base_);
  }

  // A handle of the event's own for a grant, which closes it.
  HANDLE Handle() {
    HANDLE copy = nullptr;
    EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), event_.get(), GetCurrentProcess(), &copy,
                                READ_CONTROL | WRITE_DAC, FALSE, 0));
    return copy;
  }

  std::vector<AccessEntryBytes> Entries() {
    std::vector<uint8_t> list;
    bool present = false;
    std::vector<AccessEntryBytes> entries;
    EXPECT_TRUE(ReadKernelList(event_.get(), &list, &present) && present);
    EXPECT_TRUE(SplitAccessList(list.data(), list.size(), &entries));
    return entries;
  }

  ScopedHandle event_;
  std::vector<AccessEntryBytes> base_;
};

std::vector<AccessEntryBytes> Joined(std::vector<std::vector<AccessEntryBytes>> parts) {
  std::vector<AccessEntryBytes> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Two programs of one logon add equal entries; each grant takes out its own instance when its
// program ends, and the entries someone else added in between stay.
TEST_F(AccessGrantTest, EachGrantTakesOutOnlyItsOwn_WineKeepsNoWindowStationList) {
  const std::vector<AccessEntryBytes> mine = EntriesFor(7), others = EntriesFor(8);
  {
    AccessGrant first;
    ASSERT_TRUE(first.Add(Handle(), kEventKind, mine));
    const std::vector<uint8_t> list = JoinAccessList(Joined({base_, mine, others}));
    ASSERT_TRUE(WriteKernelList(event_.get(), list));
    AccessGrant second;
    ASSERT_TRUE(second.Add(Handle(), kEventKind, mine));
    EXPECT_EQ(Entries(), Joined({base_, mine, others, mine}));
    first.Revoke();
    EXPECT_EQ(Entries(), Joined({base_, mine, others}));
    first.Revoke();  // once only
    EXPECT_EQ(Entries(), Joined({base_, mine, others}));
  }  // the second, as its owner goes
  EXPECT_EQ(Entries(), Joined({base_, others}));
}

// Requests run side by side: every grant finds its entries in the list after adding them, and
// once all have ended the list is as it was. Edits that overlapped would lose some.
TEST_F(AccessGrantTest, GrantsAtOnceLoseNoEntry_WineKeepsNoWindowStationList) {
  constexpr int kThreads = 8, kRounds = 25;
  std::vector<std::thread> threads;
  std::vector<int> missing(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &missing] {
      const std::vector<AccessEntryBytes> entries = EntriesFor(static_cast<uint8_t>(t + 1));
      for (int round = 0; round < kRounds; ++round) {
        AccessGrant grant;
        if (!grant.Add(Handle(), kEventKind, entries)) {
          ++missing[t];
          continue;
        }
        std::vector<AccessEntryBytes> now;
        {
          AccessListsLocked locked;  // a list read between the two steps of a write
          now = Entries();
        }
        for (const AccessEntryBytes& entry : entries)
          if (std::find(now.begin(), now.end(), entry) == now.end()) ++missing[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(missing, std::vector<int>(kThreads, 0));
  const std::vector<AccessEntryBytes> left = Entries();
  EXPECT_TRUE(left == base_) << left.size() - base_.size() << " entries left behind";
}

}  // namespace
}  // namespace vrq
