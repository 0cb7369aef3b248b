// Account rights through a recording stand-in for the policy calls (Wine's policy accepts every
// right and keeps none, so what the engine asks of it can only be seen this way), the real calls
// once under Wine, and the name of the account this process runs as.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/os_flags.h"
#include "system/account_right_calls_win.h"
#include "system/account_rights.h"
#include "system/current_user.h"
#include "tests/win/test_surroundings.h"

namespace vrq {
namespace test {
namespace {

constexpr uint32_t kNt = kOsNt | kOsWinXpOrLater;
constexpr uint32_t kWin98 = kOsWin9x | kOsWin98;

// Everything the stand-in was asked, and what it answers.
struct PolicyRecord {
  NTSTATUS open_status = 0;
  NTSTATUS change_status = 0;
  std::vector<std::string> known_accounts = {"HOST\\ravix"};
  DWORD unknown_account_error = ERROR_NONE_MAPPED;

  int opened = 0, closed = 0;
  ACCESS_MASK access = 0;
  std::vector<std::string> looked_up;
  std::vector<std::string> calls;  // "add" or "remove", with the right and the account's SID
  std::vector<NTSTATUS> converted;
};
PolicyRecord* g_record = nullptr;

LSA_HANDLE const kPolicy = reinterpret_cast<LSA_HANDLE>(0x5A5A);

// The stand-in's SID is the account's name, so that the calls show whose it was.
std::string SidText(PSID sid) { return static_cast<const char*>(sid); }

std::string RightText(PLSA_UNICODE_STRING rights, ULONG count) {
  if (count != 1 || rights->Length != rights->MaximumLength) return "?";
  std::string text;
  for (USHORT i = 0; i < rights->Length / sizeof(wchar_t); ++i)
    text += static_cast<char>(rights->Buffer[i]);
  return text;
}

NTSTATUS NTAPI OpenPolicy(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK access,
                          PLSA_HANDLE policy) {
  EXPECT_EQ(system, nullptr);  // this computer's policy
  g_record->access = access;
  if (g_record->open_status != 0) return g_record->open_status;
  ++g_record->opened;
  *policy = kPolicy;
  return 0;
}

NTSTATUS NTAPI AddRights(LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING rights,
                         ULONG count) {
  EXPECT_EQ(policy, kPolicy);
  g_record->calls.push_back("add " + RightText(rights, count) + " " + SidText(account));
  return g_record->change_status;
}

NTSTATUS NTAPI RemoveRights(LSA_HANDLE policy, PSID account, BOOLEAN all,
                            PLSA_UNICODE_STRING rights, ULONG count) {
  EXPECT_EQ(policy, kPolicy);
  g_record->calls.push_back(std::string(all ? "remove all " : "remove ") +
                            RightText(rights, count) + " " + SidText(account));
  return g_record->change_status;
}

ULONG NTAPI StatusToError(NTSTATUS status) {
  g_record->converted.push_back(status);
  return 0x10000 + (static_cast<ULONG>(status) & 0xFFFF);
}

NTSTATUS NTAPI Close(LSA_HANDLE handle) {
  EXPECT_EQ(handle, kPolicy);
  ++g_record->closed;
  return 0;
}

// Answers as the system does: first how much room it needs, then the SID.
BOOL WINAPI LookupName(LPCSTR system, LPCSTR account, PSID sid, LPDWORD sid_size, LPSTR domain,
                       LPDWORD domain_size, PSID_NAME_USE use) {
  EXPECT_EQ(system, nullptr);
  g_record->looked_up.push_back(account);
  bool known = false;
  for (const std::string& name : g_record->known_accounts) known |= name == account;
  if (!known) {
    SetLastError(g_record->unknown_account_error);
    return FALSE;
  }
  const DWORD needed = static_cast<DWORD>(std::strlen(account) + 1);
  const DWORD domain_needed = 400;  // more than a first guess holds
  if (*sid_size < needed || *domain_size < domain_needed) {
    *sid_size = needed;
    *domain_size = domain_needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(sid, account, needed);
  std::strcpy(domain, "HOST");
  *use = SidTypeUser;
  return TRUE;
}

AccountRightCalls StandIn() {
  AccountRightCalls calls;
  calls.open_policy = OpenPolicy;
  calls.add_rights = AddRights;
  calls.remove_rights = RemoveRights;
  calls.status_to_error = StatusToError;
  calls.close = Close;
  calls.lookup_name = LookupName;
  return calls;
}

class AccountRightsThroughStandIn : public ::testing::Test {
 protected:
  void SetUp() override { g_record = &record_; }
  void TearDown() override {
    // Every policy opened is closed again.
    EXPECT_EQ(record_.closed, record_.opened);
    g_record = nullptr;
  }
  PolicyRecord record_;
};

TEST_F(AccountRightsThroughStandIn, OneRightIsAddedOrRemovedAsAWideName) {
  EXPECT_EQ(SetAccountRightThrough(StandIn(), "HOST\\ravix", "SeServiceLogonRight", true), 0u);
  EXPECT_EQ(SetAccountRightThrough(StandIn(), "HOST\\ravix", "SeServiceLogonRight", false), 0u);
  EXPECT_EQ(record_.calls, (std::vector<std::string>{"add SeServiceLogonRight HOST\\ravix",
                                                     "remove SeServiceLogonRight HOST\\ravix"}));
  EXPECT_EQ(record_.access, static_cast<ACCESS_MASK>(0x810));
  EXPECT_EQ(record_.opened, 2);
  EXPECT_TRUE(record_.converted.empty());
}

TEST_F(AccountRightsThroughStandIn, UnknownAccountLeavesThePolicyAlone) {
  EXPECT_EQ(SetAccountRightThrough(StandIn(), "HOST\\nobody", "SeServiceLogonRight", true), 0u);
  EXPECT_EQ(record_.looked_up, (std::vector<std::string>{"HOST\\nobody"}));
  EXPECT_TRUE(record_.calls.empty());
}

TEST_F(AccountRightsThroughStandIn, FailedLookUpOtherThanUnknownIsReported) {
  record_.unknown_account_error = ERROR_TRUSTED_RELATIONSHIP_FAILURE;
  EXPECT_EQ(SetAccountRightThrough(StandIn(), "DOMAIN\\ravix", "SeServiceLogonRight", true),
            static_cast<uint32_t>(ERROR_TRUSTED_RELATIONSHIP_FAILURE));
  EXPECT_TRUE(record_.calls.empty());
}

TEST_F(AccountRightsThroughStandIn, FailingStatusIsConvertedToAWindowsError) {
  const NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
  record_.open_status = kAccessDenied;
  EXPECT_EQ(SetAccountRightThrough(StandIn(), "HOST\\ravix", "SeServiceLogonRight", true),
            0x10022u);
  EXPECT_TRUE(record_.looked_up.empty());

  record_.open_status = 0;
  const NTSTATUS kNoSuchPrivilege = static_cast<NTSTATUS>(0xC0000060);
  record_.change_status = kNoSuchPrivilege;
  EXPECT_EQ(SetAccountRightThrough(StandIn(), "HOST\\ravix", "SeNoSuchRight", false), 0x10060u);
  EXPECT_EQ(record_.converted, (std::vector<NTSTATUS>{kAccessDenied, kNoSuchPrivilege}));
}

TEST_F(AccountRightsThroughStandIn, MissingCallIsReportedBeforeAnythingIsAsked) {
  AccountRightCalls (*const kWithout[])() = {
      [] { AccountRightCalls c = StandIn(); c.open_policy = nullptr; return c; },
      [] { AccountRightCalls c = StandIn(); c.add_rights = nullptr; return c; },
      [] { AccountRightCalls c = StandIn(); c.remove_rights = nullptr; return c; },
      [] { AccountRightCalls c = StandIn(); c.status_to_error = nullptr; return c; },
      [] { AccountRightCalls c = StandIn(); c.close = nullptr; return c; },
      [] { AccountRightCalls c = StandIn(); c.lookup_name = nullptr; return c; },
  };
  for (auto calls : kWithout)
    EXPECT_EQ(SetAccountRightThrough(calls(), "HOST\\ravix", "SeServiceLogonRight", true),
              static_cast<uint32_t>(ERROR_INVALID_ORDINAL));
  EXPECT_EQ(record_.opened, 0);
  EXPECT_TRUE(record_.looked_up.empty());
}

// A library without the policy calls (a test library of this tree): the error, and the library
// is let go again.
TEST(AccountRights, LibraryWithoutThePolicyCallsIsUnloaded) {
  ASSERT_EQ(GetModuleHandleA("test_com_server.dll"), nullptr);
  EXPECT_EQ(SetAccountRightFrom("test_com_server.dll", "ravix", "SeServiceLogonRight", true),
            static_cast<uint32_t>(ERROR_INVALID_ORDINAL));
  EXPECT_EQ(GetModuleHandleA("test_com_server.dll"), nullptr);
}

// The real policy under Wine: it accepts the right (and keeps none of it).
TEST(AccountRights, RealPolicyAcceptsTheRightForThisAccount) {
  std::string user, domain;
  ASSERT_TRUE(GetCurrentUserName(kNt, &user, &domain));
  EXPECT_EQ(SetAccountRight(kNt, domain + "\\" + user, "SeServiceLogonRight", true), 0u);
  EXPECT_EQ(SetAccountRight(kNt, "no such account here", "SeServiceLogonRight", true), 0u);
  EXPECT_EQ(SetAccountRight(kWin98, user, "SeServiceLogonRight", true), 0u);
}

TEST(CurrentUser, NameIsTheAccountThisProcessRunsAs) {
  const std::string expected = Env("USERNAME");
  ASSERT_FALSE(expected.empty());
  std::string name, domain;
  ASSERT_TRUE(GetCurrentUserName(kNt, &name, &domain));
  EXPECT_EQ(name, expected);
  EXPECT_FALSE(domain.empty());

  ASSERT_TRUE(GetCurrentUserName(kWin98, &name, &domain));
  EXPECT_EQ(name, expected);
  EXPECT_EQ(domain, "");  // Windows 95/98/Me: no token to read a domain from
}

}  // namespace
}  // namespace test
}  // namespace vrq
