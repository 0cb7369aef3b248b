// The calls behind SetAccountRight, looked up at run time (Windows 95 has none of the policy
// calls), and the same work through a given set of them: tests put stand-ins there, since a test
// machine's policy may not keep what is written to it.
#pragma once

#include <ntsecapi.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace vrq {

struct AccountRightCalls {
  using OpenPolicy = NTSTATUS(NTAPI*)(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES attributes,
                                      ACCESS_MASK access, PLSA_HANDLE policy);
  using AddRights = NTSTATUS(NTAPI*)(LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING rights,
                                     ULONG count);
  using RemoveRights = NTSTATUS(NTAPI*)(LSA_HANDLE policy, PSID account, BOOLEAN all,
                                        PLSA_UNICODE_STRING rights, ULONG count);
  using StatusToError = ULONG(NTAPI*)(NTSTATUS status);
  using Close = NTSTATUS(NTAPI*)(LSA_HANDLE handle);
  using LookupName = BOOL(WINAPI*)(LPCSTR system, LPCSTR account, PSID sid, LPDWORD sid_size,
                                   LPSTR domain, LPDWORD domain_size, PSID_NAME_USE use);

  OpenPolicy open_policy = nullptr;         // LsaOpenPolicy
  AddRights add_rights = nullptr;           // LsaAddAccountRights
  RemoveRights remove_rights = nullptr;     // LsaRemoveAccountRights
  StatusToError status_to_error = nullptr;  // LsaNtStatusToWinError
  Close close = nullptr;                    // LsaClose
  LookupName lookup_name = nullptr;         // LookupAccountNameA

  bool complete() const {
    return open_policy && add_rights && remove_rights && status_to_error && close && lookup_name;
  }
};

// The local policy's access the engine asks for: adding accounts and looking up names.
constexpr ACCESS_MASK kAccountRightPolicyAccess = POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES;

// The calls as `library` exports them; missing ones stay null.
AccountRightCalls LookUpAccountRightCalls(HMODULE library);

// SetAccountRight on the NT family, with the calls of `library` (advapi32.dll), which is loaded
// for the work and unloaded afterwards on every path.
uint32_t SetAccountRightFrom(const char* library, const std::string& account,
                             const std::string& right, bool add);

// The work itself through the given calls: ERROR_INVALID_ORDINAL when one is missing.
uint32_t SetAccountRightThrough(const AccountRightCalls& calls, const std::string& account,
                                const std::string& right, bool add);

}  // namespace vrq
