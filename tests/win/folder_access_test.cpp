// Full control of a folder for an account: granted for real on a folder of the test's own, the
// list written watched on its way to the file system (which under Wine keeps no lists); the
// failures of each call, the buffers given back and the missing calls of an older Windows
// through stand-ins of the looked-up calls.
#include "system/folder_access_win.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/os_flags.h"
#include "system/access_lists.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

const SidBytes kUsers = MakeSid(5, {32, 545});  // BUILTIN\Users
const SidBytes kEveryone = MakeSid(1, {0});

// The access list of a file or folder as the file system keeps it.
bool ReadAccess(const std::string& path, SecurityView* view) {
  DWORD needed = 0;
  GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<uint8_t> descriptor(needed);
  return GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed,
                          &needed) &&
         ParseSecurityDescriptor(descriptor.data(), descriptor.size(), view);
}

// A folder of the test's own, with its list as the file system shows it before any grant.
struct KnownFolder {
  test::TempFolder temp;
  std::string path = temp.File("granted");
  SecurityView before;
  KnownFolder() {
    CreateDirectoryA(path.c_str(), nullptr);
    ReadAccess(path, &before);
  }
};

bool SameEntry(const AccessEntry& a, const AccessEntry& b) {
  return a.type == b.type && a.flags == b.flags && a.mask == b.mask && a.sid == b.sid;
}

bool Holds(const std::vector<AccessEntry>& list, const AccessEntry& entry) {
  return std::any_of(list.begin(), list.end(),
                     [&](const AccessEntry& e) { return SameEntry(e, entry); });
}

// "type/flags/mask S-1-..." for each entry, for failure messages and comparisons.
std::string Describe(const std::vector<AccessEntry>& list) {
  std::string text;
  char line[64];
  for (const AccessEntry& e : list) {
    snprintf(line, sizeof line, "\n  %u/%02x/%08x S-1-%u", e.type, e.flags,
             static_cast<unsigned>(e.mask), e.sid.size() >= 8 ? e.sid[7] : 0u);
    text += line;
    for (size_t at = 8; at + 4 <= e.sid.size(); at += 4) {
      const unsigned sub_authority = e.sid[at] | e.sid[at + 1] << 8 | e.sid[at + 2] << 16 |
                                     unsigned(e.sid[at + 3]) << 24;
      snprintf(line, sizeof line, "-%u", sub_authority);
      text += line;
    }
  }
  return text;
}

bool FullRights(uint32_t mask) {
  return mask == GENERIC_ALL || (mask & kFileAllAccess) == kFileAllAccess;
}

// Windows may keep the grant as one entry or split it into one for the folder itself (its
// rights mapped) and an inherit-only one for what is made in it: both must be there.
void ExpectFullAccessInherited(const std::vector<AccessEntry>& list, const SidBytes& sid) {
  bool for_the_folder = false, for_its_contents = false;
  for (const AccessEntry& e : list) {
    if (e.sid != sid || e.type != kAceAllowed || !FullRights(e.mask)) continue;
    if (!(e.flags & kAceInheritOnly)) for_the_folder = true;
    if ((e.flags & kAceObjectInherit) && (e.flags & kAceContainerInherit))
      for_its_contents = true;
  }
  EXPECT_TRUE(for_the_folder) << Describe(list);
  EXPECT_TRUE(for_its_contents) << Describe(list);
}

// Wine keeps no access lists of files: it turns a list into the Unix mode and shows the mode as
// a list again, so a grant cannot be read back from the file system. What the grant writes is
// watched instead, on its way to the real call: advapi32's own calls read the list, look the
// account up and merge the entry.
struct WatchedCalls {
  static WatchedCalls* current;
  FolderAccessCalls real = LookUpFolderAccessCalls(GetModuleHandleA("advapi32.dll"));
  bool read = false, written = false;
  std::vector<AccessEntry> read_list, written_list;

  static bool Parse(const ACL* list, std::vector<AccessEntry>* entries) {
    return list && ParseAccessList(reinterpret_cast<const uint8_t*>(list), list->AclSize, entries);
  }
  static DWORD WINAPI Get(LPCSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                          PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                          PSECURITY_DESCRIPTOR* descriptor) {
    const DWORD result = current->real.get_named_security_info(path, type, info, owner, group,
                                                               dacl, sacl, descriptor);
    if (result == 0) current->read = Parse(*dacl, &current->read_list);
    return result;
  }
  static DWORD WINAPI Set(LPSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner,
                          PSID group, PACL dacl, PACL sacl) {
    current->written = Parse(dacl, &current->written_list);
    return current->real.set_named_security_info(path, type, info, owner, group, dacl, sacl);
  }

  WatchedCalls() { current = this; }
  ~WatchedCalls() { current = nullptr; }
  FolderAccessCalls Calls() const {
    FolderAccessCalls calls = real;
    calls.get_named_security_info = &Get;
    calls.set_named_security_info = &Set;
    return calls;
  }
};
WatchedCalls* WatchedCalls::current = nullptr;

TEST(GrantFullAccess, WritesTheListItReadWithAnInheritedFullControlEntryAdded) {
  const struct {
    const char* account;
    SidBytes sid;
    bool file;
  } kCases[] = {{"Users", kUsers, false}, {"Everyone", kEveryone, false}, {"Users", kUsers, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.account) + (c.file ? " on a file" : " on a folder"));
    test::TempFolder temp;
    const std::string path = temp.File("granted");
    ASSERT_TRUE(c.file ? test::WriteWholeFile(path, "data")
                       : CreateDirectoryA(path.c_str(), nullptr) != FALSE);
    WatchedCalls watched;
    ASSERT_EQ(GrantFullAccessWith(watched.Calls(), path, c.account), 0u);
    ASSERT_TRUE(watched.read);
    ASSERT_TRUE(watched.written);
    ASSERT_FALSE(watched.read_list.empty());
    ExpectFullAccessInherited(watched.written_list, c.sid);
    for (const AccessEntry& entry : watched.read_list)
      EXPECT_TRUE(Holds(watched.written_list, entry)) << Describe(watched.written_list);
    // One entry more, or two where the system splits it.
    EXPECT_LE(watched.written_list.size(), watched.read_list.size() + 2);
  }
}

// The whole grant, calls looked up and all; what Wine then shows is the Unix mode it made.
TEST(GrantFullAccess, SucceedsOnARealFolderAndFile_WineShowsTheUnixMode) {
  KnownFolder folder;
  EXPECT_EQ(GrantFullAccess(kOsNt, folder.path, "Users"), 0u);
  const std::string file = folder.temp.File("granted.dat");
  ASSERT_TRUE(test::WriteWholeFile(file, "data"));
  EXPECT_EQ(GrantFullAccess(kOsNt, file, "Everyone"), 0u);
}

TEST(GrantFullAccess, FailuresGiveTheirErrorAndLeaveTheListAsItWas) {
  KnownFolder folder;
  const struct {
    const char* what;
    std::string path;
    const char* account;
    uint32_t error;
  } kCases[] = {
      {"unknown account", folder.path, "vrq no such account 7f3a", ERROR_NONE_MAPPED},
      {"missing path", folder.temp.File("missing"), "Users", ERROR_FILE_NOT_FOUND},
      // The list is read before the account is looked up.
      {"both", folder.temp.File("missing"), "vrq no such account 7f3a", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GrantFullAccess(kOsNt, c.path, c.account), c.error) << c.what;
    SecurityView after;
    ASSERT_TRUE(ReadAccess(folder.path, &after));
    EXPECT_EQ(Describe(after.dacl), Describe(folder.before.dacl)) << c.what;
  }
}

// Windows 95/98/Me keep no access lists: nothing is tried there, so nothing can fail.
TEST(GrantFullAccess, DoesNothingOutsideTheNtFamily) {
  KnownFolder folder;
  for (uint32_t os : {kOsWin9x | kOsWin95, kOsWin9x | kOsWin98, kOsWin9x | kOsWinMe}) {
    EXPECT_EQ(GrantFullAccess(os, folder.path, "Users"), 0u);
    EXPECT_EQ(GrantFullAccess(os, folder.path, "vrq no such account 7f3a"), 0u);
    EXPECT_EQ(GrantFullAccess(os, folder.temp.File("missing"), "Users"), 0u);
  }
  SecurityView after;
  ASSERT_TRUE(ReadAccess(folder.path, &after));
  EXPECT_EQ(Describe(after.dacl), Describe(folder.before.dacl));
}

TEST(GrantFullAccess, ALibraryWithoutTheCallsGives182) {
  KnownFolder folder;
  // kernel32 has none of them; the other is not there at all.
  for (const char* library : {"kernel32.dll", "vrq-no-such-library.dll"})
    EXPECT_EQ(GrantFullAccessFrom(library, folder.path, "Users"), kMissingSecurityCall)
        << library;
  const FolderAccessCalls real = LookUpFolderAccessCalls(GetModuleHandleA("advapi32.dll"));
  EXPECT_TRUE(real.get_named_security_info && real.set_named_security_info &&
              real.set_entries_in_acl && real.lookup_account_name);
}

// Stand-ins of the looked-up calls, one test at a time: they record what they are given, hand
// out buffers of their own and count what comes back.
struct StandIn {
  static StandIn* current;
  DWORD get_result = 0, set_entries_result = 0, set_result = 0;
  // The sizes the lookup asks for on its first call; 0: it fails with lookup_error.
  DWORD sid_size = 12, domain_size = 8;
  DWORD lookup_error = 0;
  bool keeps_asking = false;  // asks for the same sizes however large the buffers are
  bool asks_ever_more = false;  // asks for larger buffers every time
  int lookups = 0, set_entries_calls = 0, set_calls = 0;
  char descriptor[1] = {}, new_list[1] = {};
  int descriptor_freed = 0, new_list_freed = 0, other_freed = 0;
  ACL old_list = {};
  std::vector<BYTE> granted_sid;
  EXPLICIT_ACCESS_A granted = {};
  PACL old_list_given = nullptr, list_written = nullptr;
  std::string path_written;

  static DWORD WINAPI Get(LPCSTR, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID*, PSID*,
                          PACL* dacl, PACL*, PSECURITY_DESCRIPTOR* sd) {
    EXPECT_EQ(type, SE_FILE_OBJECT);
    EXPECT_EQ(info, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
    if (current->get_result) return current->get_result;
    *dacl = &current->old_list;
    *sd = current->descriptor;
    return 0;
  }
  static BOOL WINAPI Lookup(LPCSTR system, LPCSTR, PSID sid, LPDWORD sid_size, LPSTR,
                            LPDWORD domain_size, PSID_NAME_USE use) {
    EXPECT_EQ(system, nullptr);
    ++current->lookups;
    if (current->lookup_error) {
      SetLastError(current->lookup_error);
      return FALSE;
    }
    if (current->asks_ever_more) {
      *sid_size += 4;
      *domain_size += 4;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    if (current->keeps_asking || *sid_size < current->sid_size ||
        *domain_size < current->domain_size) {
      *sid_size = current->sid_size;
      *domain_size = current->domain_size;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    for (DWORD i = 0; i < current->sid_size; ++i) static_cast<BYTE*>(sid)[i] = BYTE(0xA0 + i);
    *use = SidTypeAlias;
    return TRUE;
  }
  static DWORD WINAPI SetEntries(ULONG count, PEXPLICIT_ACCESS_A entries, PACL old, PACL* made) {
    ++current->set_entries_calls;
    EXPECT_EQ(count, 1u);
    current->granted = entries[0];
    const BYTE* sid = reinterpret_cast<const BYTE*>(entries[0].Trustee.ptstrName);
    current->granted_sid.assign(sid, sid + current->sid_size);
    current->old_list_given = old;
    if (current->set_entries_result) return current->set_entries_result;
    *made = reinterpret_cast<PACL>(current->new_list);
    return 0;
  }
  static DWORD WINAPI Set(LPSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner,
                          PSID group, PACL dacl, PACL sacl) {
    ++current->set_calls;
    EXPECT_EQ(type, SE_FILE_OBJECT);
    EXPECT_EQ(info, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
    EXPECT_TRUE(owner == nullptr && group == nullptr && sacl == nullptr);
    current->path_written = path;
    current->list_written = dacl;
    return current->set_result;
  }
  static HLOCAL WINAPI Free(HLOCAL memory) {
    if (memory == current->descriptor) ++current->descriptor_freed;
    else if (memory == current->new_list) ++current->new_list_freed;
    else ++current->other_freed;
    return nullptr;
  }

  StandIn() { current = this; }
  ~StandIn() { current = nullptr; }
  FolderAccessCalls Calls() const {
    FolderAccessCalls calls;
    calls.get_named_security_info = &Get;
    calls.set_named_security_info = &Set;
    calls.set_entries_in_acl = &SetEntries;
    calls.lookup_account_name = &Lookup;
    calls.local_free = &Free;
    return calls;
  }
};
StandIn* StandIn::current = nullptr;

TEST(GrantFullAccessWithStandIns, MergesOneInheritedEntryForTheLookedUpSidAndWritesItBack) {
  StandIn stand_in;
  ASSERT_EQ(GrantFullAccessWith(stand_in.Calls(), "C:\\Program Files\\Ravix", "Users"), 0u);
  // The lookup was asked once for the sizes, then given buffers that large.
  EXPECT_EQ(stand_in.lookups, 2);
  EXPECT_EQ(stand_in.granted.grfAccessPermissions, static_cast<DWORD>(GENERIC_ALL));
  EXPECT_EQ(stand_in.granted.grfAccessMode, GRANT_ACCESS);
  EXPECT_EQ(stand_in.granted.grfInheritance,
            static_cast<DWORD>(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
  EXPECT_EQ(stand_in.granted.Trustee.TrusteeForm, TRUSTEE_IS_SID);
  const std::vector<BYTE> sid = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
                                 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
  EXPECT_EQ(stand_in.granted_sid, sid);
  EXPECT_EQ(stand_in.old_list_given, &stand_in.old_list);
  EXPECT_EQ(stand_in.path_written, "C:\\Program Files\\Ravix");
  EXPECT_EQ(stand_in.list_written, reinterpret_cast<PACL>(stand_in.new_list));
  EXPECT_EQ(stand_in.descriptor_freed, 1);
  EXPECT_EQ(stand_in.new_list_freed, 1);
  EXPECT_EQ(stand_in.other_freed, 0);
}

TEST(GrantFullAccessWithStandIns, EachFailingCallGivesItsErrorAndEveryBufferIsGivenBack) {
  const struct {
    const char* what;
    DWORD get, lookup, set_entries, set;
    bool keeps_asking, asks_ever_more;
    uint32_t result;
    int lookups, descriptors_freed, lists_freed, set_entries_calls, set_calls;
  } kCases[] = {
      {"reading the list", ERROR_ACCESS_DENIED, 0, 0, 0, false, false, ERROR_ACCESS_DENIED,
       0, 0, 0, 0, 0},
      {"looking up the account", 0, ERROR_NONE_MAPPED, 0, 0, false, false, ERROR_NONE_MAPPED,
       1, 1, 0, 0, 0},
      // A system that asks again for what it was given is not asked a third time.
      {"a lookup that keeps asking", 0, 0, 0, 0, true, false, ERROR_INSUFFICIENT_BUFFER,
       2, 1, 0, 0, 0},
      {"a lookup that never has enough", 0, 0, 0, 0, false, true, ERROR_INSUFFICIENT_BUFFER,
       8, 1, 0, 0, 0},
      {"merging the entry", 0, 0, ERROR_INVALID_ACL, 0, false, false, ERROR_INVALID_ACL,
       2, 1, 0, 1, 0},
      {"writing the list", 0, 0, 0, ERROR_WRITE_PROTECT, false, false, ERROR_WRITE_PROTECT,
       2, 1, 1, 1, 1},
  };
  for (const auto& c : kCases) {
    StandIn stand_in;
    stand_in.get_result = c.get;
    stand_in.lookup_error = c.lookup;
    stand_in.keeps_asking = c.keeps_asking;
    stand_in.asks_ever_more = c.asks_ever_more;
    stand_in.set_entries_result = c.set_entries;
    stand_in.set_result = c.set;
    EXPECT_EQ(GrantFullAccessWith(stand_in.Calls(), "C:\\x", "Users"), c.result) << c.what;
    EXPECT_EQ(stand_in.lookups, c.lookups) << c.what;
    EXPECT_EQ(stand_in.descriptor_freed, c.descriptors_freed) << c.what;
    EXPECT_EQ(stand_in.new_list_freed, c.lists_freed) << c.what;
    EXPECT_EQ(stand_in.other_freed, 0) << c.what;
    EXPECT_EQ(stand_in.set_entries_calls, c.set_entries_calls) << c.what;
    EXPECT_EQ(stand_in.set_calls, c.set_calls) << c.what;
  }
}

TEST(GrantFullAccessWithStandIns, AnyMissingCallGives182BeforeAnythingIsCalled) {
  const struct {
    const char* what;
    void (*take_out)(FolderAccessCalls&);
  } kCases[] = {
      {"GetNamedSecurityInfoA", [](FolderAccessCalls& c) { c.get_named_security_info = nullptr; }},
      {"SetNamedSecurityInfoA", [](FolderAccessCalls& c) { c.set_named_security_info = nullptr; }},
      {"SetEntriesInAclA", [](FolderAccessCalls& c) { c.set_entries_in_acl = nullptr; }},
      {"LookupAccountNameA", [](FolderAccessCalls& c) { c.lookup_account_name = nullptr; }},
  };
  for (const auto& c : kCases) {
    StandIn stand_in;
    stand_in.get_result = ERROR_ACCESS_DENIED;  // what a call made anyway would give
    FolderAccessCalls calls = stand_in.Calls();
    c.take_out(calls);
    EXPECT_EQ(GrantFullAccessWith(calls, "C:\\x", "Users"), kMissingSecurityCall) << c.what;
    EXPECT_EQ(stand_in.lookups + stand_in.set_entries_calls + stand_in.set_calls, 0) << c.what;
  }
}

}  // namespace
}  // namespace vrq
