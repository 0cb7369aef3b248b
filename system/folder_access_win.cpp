#include "system/folder_access_win.h"

#include <vector>

#include "config/os_flags.h"
#include "system/handles.h"

namespace vrq {
namespace {

// A buffer that one of the security calls allocated, given back on every path.
class LocalBuffer {
 public:
  explicit LocalBuffer(decltype(&::LocalFree) local_free) : local_free_(local_free) {}
  LocalBuffer(const LocalBuffer&) = delete;
  LocalBuffer& operator=(const LocalBuffer&) = delete;
  ~LocalBuffer() {
    if (memory_) local_free_(memory_);
  }
  // For the allocating call's out parameter.
  template <class Pointer>
  Pointer* out() {
    static_assert(sizeof(Pointer) == sizeof(void*), "a pointer");
    return reinterpret_cast<Pointer*>(&memory_);
  }
  template <class Pointer>
  Pointer as() const {
    return static_cast<Pointer>(memory_);
  }

 private:
  decltype(&::LocalFree) local_free_;
  void* memory_ = nullptr;
};

// The system asks for larger buffers a few times at most; one that keeps asking without the
// sizes growing would never be satisfied.
constexpr int kMaxLookups = 8;

// The account's identifier in `sid`, the buffers grown while the system asks for more.
uint32_t LookUpAccountSid(const FolderAccessCalls& calls, const std::string& account,
                          std::vector<BYTE>* sid) {
  sid->clear();
  std::vector<char> domain;
  for (int attempt = 0; attempt < kMaxLookups; ++attempt) {
    DWORD sid_size = static_cast<DWORD>(sid->size());
    DWORD domain_size = static_cast<DWORD>(domain.size());
    SID_NAME_USE use = SidTypeUnknown;
    if (calls.lookup_account_name(nullptr, account.c_str(), sid->empty() ? nullptr : sid->data(),
                                  &sid_size, domain.empty() ? nullptr : domain.data(),
                                  &domain_size, &use))
      return 0;
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) return error ? error : ERROR_NONE_MAPPED;
    if (sid_size <= sid->size() && domain_size <= domain.size()) return error;
    if (sid_size > sid->size()) sid->resize(sid_size);
    if (domain_size > domain.size()) domain.resize(domain_size);
  }
  return ERROR_INSUFFICIENT_BUFFER;
}

bool Complete(const FolderAccessCalls& calls) {
  return calls.get_named_security_info && calls.set_named_security_info &&
         calls.set_entries_in_acl && calls.lookup_account_name && calls.local_free;
}

}  // namespace

FolderAccessCalls LookUpFolderAccessCalls(HMODULE library) {
  FolderAccessCalls calls;
  if (!library) return calls;
  LookUpCall(library, "GetNamedSecurityInfoA", &calls.get_named_security_info);
  LookUpCall(library, "SetNamedSecurityInfoA", &calls.set_named_security_info);
  LookUpCall(library, "SetEntriesInAclA", &calls.set_entries_in_acl);
  LookUpCall(library, "LookupAccountNameA", &calls.lookup_account_name);
  return calls;
}

uint32_t GrantFullAccessWith(const FolderAccessCalls& calls, const std::string& path,
                             const std::string& account) {
  if (!Complete(calls)) return kMissingSecurityCall;

  LocalBuffer descriptor(calls.local_free);
  PACL old_list = nullptr;  // inside the descriptor
  if (const DWORD error = calls.get_named_security_info(
          path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_list,
          nullptr, descriptor.out<PSECURITY_DESCRIPTOR>()))
    return error;

  std::vector<BYTE> sid;
  if (const uint32_t error = LookUpAccountSid(calls, account, &sid)) return error;

  EXPLICIT_ACCESS_A entry = {};
  entry.grfAccessPermissions = GENERIC_ALL;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
  entry.Trustee.ptstrName = reinterpret_cast<LPSTR>(sid.data());
  LocalBuffer new_list(calls.local_free);
  if (const DWORD error = calls.set_entries_in_acl(1, &entry, old_list, new_list.out<PACL>()))
    return error;

  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  return calls.set_named_security_info(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, new_list.as<PACL>(), nullptr);
}

uint32_t GrantFullAccessFrom(const char* library_name, const std::string& path,
                             const std::string& account) {
  // A library that is not there lacks every call.
  const ScopedLibrary library(library_name);
  if (!library.get()) return kMissingSecurityCall;
  return GrantFullAccessWith(LookUpFolderAccessCalls(library.get()), path, account);
}

uint32_t GrantFullAccess(uint32_t os_flags, const std::string& path, const std::string& account) {
  if (!TestOsFlag(os_flags, kOsNt)) return 0;
  return GrantFullAccessFrom("advapi32.dll", path, account);
}

}  // namespace vrq
