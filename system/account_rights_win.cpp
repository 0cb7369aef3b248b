#include <windows.h>

#include <vector>

#include "config/os_flags.h"
#include "system/account_right_calls_win.h"
#include "system/account_rights.h"
#include "system/handles.h"

namespace vrq {
namespace {

// The local policy, closed through the looked-up call.
class ScopedLsaPolicy {
 public:
  explicit ScopedLsaPolicy(AccountRightCalls::Close close) : close_(close) {}
  ScopedLsaPolicy(const ScopedLsaPolicy&) = delete;
  ScopedLsaPolicy& operator=(const ScopedLsaPolicy&) = delete;
  ~ScopedLsaPolicy() {
    if (handle_) close_(handle_);
  }
  LSA_HANDLE* receive() { return &handle_; }
  LSA_HANDLE get() const { return handle_; }

 private:
  AccountRightCalls::Close close_;
  LSA_HANDLE handle_ = nullptr;
};

// The account's SID; empty with the error when it cannot be looked up.
std::vector<BYTE> AccountSid(const AccountRightCalls& calls, const std::string& account,
                             DWORD* error) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  std::vector<char> domain(256);
  // The system says how much it needs; a few rounds are plenty for a SID and a domain name.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD sid_size = static_cast<DWORD>(sid.size());
    DWORD domain_size = static_cast<DWORD>(domain.size());
    SID_NAME_USE use;
    if (calls.lookup_name(nullptr, account.c_str(), sid.data(), &sid_size, domain.data(),
                          &domain_size, &use)) {
      *error = ERROR_SUCCESS;
      return sid;
    }
    *error = GetLastError();
    if (*error != ERROR_INSUFFICIENT_BUFFER) break;
    if (sid_size > sid.size()) sid.resize(sid_size);
    if (domain_size > domain.size()) domain.resize(domain_size);
  }
  return {};
}

}  // namespace

AccountRightCalls LookUpAccountRightCalls(HMODULE library) {
  AccountRightCalls calls;
  LookUpCall(library, "LsaOpenPolicy", &calls.open_policy);
  LookUpCall(library, "LsaAddAccountRights", &calls.add_rights);
  LookUpCall(library, "LsaRemoveAccountRights", &calls.remove_rights);
  LookUpCall(library, "LsaNtStatusToWinError", &calls.status_to_error);
  LookUpCall(library, "LsaClose", &calls.close);
  LookUpCall(library, "LookupAccountNameA", &calls.lookup_name);
  return calls;
}

uint32_t SetAccountRightThrough(const AccountRightCalls& calls, const std::string& account,
                                const std::string& right, bool add) {
  if (!calls.complete()) return ERROR_INVALID_ORDINAL;
  LSA_OBJECT_ATTRIBUTES attributes{};
  ScopedLsaPolicy policy(calls.close);
  NTSTATUS status =
      calls.open_policy(nullptr, &attributes, kAccountRightPolicyAccess, policy.receive());
  if (status != 0) return calls.status_to_error(status);

  DWORD error = ERROR_SUCCESS;
  std::vector<BYTE> sid = AccountSid(calls, account, &error);
  // Nobody of that name here: nobody to give the right to.
  if (sid.empty()) return error == ERROR_NONE_MAPPED ? ERROR_SUCCESS : error;

  // Rights are named in ASCII.
  std::wstring wide(right.begin(), right.end());
  LSA_UNICODE_STRING name;
  name.Buffer = &wide[0];
  name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  status = add ? calls.add_rights(policy.get(), sid.data(), &name, 1)
               : calls.remove_rights(policy.get(), sid.data(), FALSE, &name, 1);
  return status == 0 ? ERROR_SUCCESS : calls.status_to_error(status);
}

uint32_t SetAccountRightFrom(const char* library, const std::string& account,
                             const std::string& right, bool add) {
  ScopedLibrary module(library);
  if (!module.get()) return GetLastError();
  return SetAccountRightThrough(LookUpAccountRightCalls(module.get()), account, right, add);
}

uint32_t SetAccountRight(uint32_t os_flags, const std::string& account, const std::string& right,
                         bool add) {
  if (!TestOsFlag(os_flags, kOsNt)) return 0;
  return SetAccountRightFrom("advapi32.dll", account, right, add);
}

}  // namespace vrq
