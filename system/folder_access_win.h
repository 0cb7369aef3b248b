// Full control of a file or folder for one account, added to the entries its access list has:
// the product's folders are opened to the account its services run as. The NT family only;
// Windows 95 has none of the calls (or stubs its loader may not find), so they are looked up.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <cstdint>
#include <string>

namespace vrq {

// The calls a grant makes. LookupAccountNameA too is looked up: whether Windows 95 exports it,
// even as a stub, is not something to bet a program's start on.
struct FolderAccessCalls {
  decltype(&::GetNamedSecurityInfoA) get_named_security_info = nullptr;
  decltype(&::SetNamedSecurityInfoA) set_named_security_info = nullptr;
  decltype(&::SetEntriesInAclA) set_entries_in_acl = nullptr;
  decltype(&::LookupAccountNameA) lookup_account_name = nullptr;
  // What gives back the buffers the calls above allocate.
  decltype(&::LocalFree) local_free = &::LocalFree;
};

// A grant needs a call the system lacks (ERROR_INVALID_ORDINAL).
constexpr uint32_t kMissingSecurityCall = 182;

// The calls in `library` (loaded by the caller); those it lacks stay null.
FolderAccessCalls LookUpFolderAccessCalls(HMODULE library);

// Adds an allow entry of GENERIC_ALL for the account, inherited by files and subfolders, to the
// access list of `path`, keeping the entries it has. 0 elsewhere than on the NT family (nothing
// done); kMissingSecurityCall when advapi32.dll lacks a call; otherwise 0 or the error of the
// first call that failed (the path's list is then as it was).
uint32_t GrantFullAccess(uint32_t os_flags, const std::string& path, const std::string& account);

// The same with the calls given, looked up already (or a test's stand-ins): kMissingSecurityCall
// when one of them is null.
uint32_t GrantFullAccessWith(const FolderAccessCalls& calls, const std::string& path,
                             const std::string& account);

// The same with the calls looked up in the named library, which is unloaded again; a library
// that cannot be loaded lacks them all.
uint32_t GrantFullAccessFrom(const char* library, const std::string& path,
                             const std::string& account);

}  // namespace vrq
