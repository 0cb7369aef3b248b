#include "service/access_lists_win.h"

#include <cstring>

#include "service/nt_functions_win.h"
#include "system/token_information_win.h"

namespace vrq {

WellKnownSid::WellKnownSid(BYTE authority, DWORD first, DWORD second, BYTE count) {
  SID_IDENTIFIER_AUTHORITY identifier = {{0, 0, 0, 0, 0, authority}};
  if (!Nt().AllocateAndInitializeSid ||
      !Nt().AllocateAndInitializeSid(&identifier, count, first, second, 0, 0, 0, 0, 0, 0, &sid_))
    sid_ = nullptr;
}

WellKnownSid::~WellKnownSid() {
  if (sid_) Nt().FreeSid(sid_);
}

PSID TokenUserSid(HANDLE token, std::vector<uint8_t>* storage) {
  *storage = ReadTokenInformation(token, TokenUser);
  if (storage->empty()) return nullptr;
  return reinterpret_cast<TOKEN_USER*>(storage->data())->User.Sid;
}

PSID TokenLogonSid(HANDLE token, std::vector<uint8_t>* storage) {
  *storage = ReadTokenInformation(token, TokenGroups);
  if (storage->empty()) return nullptr;
  const TOKEN_GROUPS* groups = reinterpret_cast<const TOKEN_GROUPS*>(storage->data());
  for (DWORD i = 0; i < groups->GroupCount; ++i)
    if ((groups->Groups[i].Attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID)
      return groups->Groups[i].Sid;
  return nullptr;
}

AccessEntryBytes AccessEntryOf(const AccessEntry& entry) {
  const NtFunctions& nt = Nt();
  if (!entry.sid || !nt.GetLengthSid) return {};
  return EncodeAccessEntry(entry.type, entry.flags, entry.mask,
                           static_cast<const uint8_t*>(entry.sid), nt.GetLengthSid(entry.sid));
}

bool ReadUserObjectAccessList(HANDLE object, std::vector<uint8_t>* list, bool* present) {
  const NtFunctions& nt = Nt();
  list->clear();
  *present = false;
  if (!nt.GetUserObjectSecurity || !nt.GetSecurityDescriptorDacl) return false;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  std::vector<uint8_t> descriptor;
  DWORD size = 0;
  nt.GetUserObjectSecurity(object, &what, nullptr, 0, &size);
  // Another process may make the list longer between the two calls: ask again for its size.
  for (int attempt = 0;; ++attempt) {
    if (size == 0 || attempt == 3) return false;
    descriptor.assign(size, 0);
    if (nt.GetUserObjectSecurity(object, &what, descriptor.data(), size, &size)) break;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  }
  BOOL has_list = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!nt.GetSecurityDescriptorDacl(descriptor.data(), &has_list, &acl, &defaulted)) return false;
  if (!has_list || !acl) return true;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(acl);
  const uint8_t* end = descriptor.data() + descriptor.size();
  // The list lies inside the descriptor that was read; a size reaching past it is no list.
  if (bytes < descriptor.data() || bytes + sizeof(ACL) > end || bytes + acl->AclSize > end)
    return false;
  list->assign(bytes, bytes + acl->AclSize);
  *present = true;
  return true;
}

bool WriteUserObjectAccessList(HANDLE object, const std::vector<uint8_t>& list) {
  const NtFunctions& nt = Nt();
  if (list.empty() || !nt.SetUserObjectSecurity || !nt.InitializeSecurityDescriptor ||
      !nt.SetSecurityDescriptorDacl)
    return false;
  // The system reads the list in place: a copy with the alignment it expects.
  std::vector<DWORD> aligned((list.size() + 3) / 4);
  memcpy(aligned.data(), list.data(), list.size());
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  SECURITY_DESCRIPTOR descriptor;
  return nt.InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         nt.SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(aligned.data()),
                                      FALSE) &&
         nt.SetUserObjectSecurity(object, &what, &descriptor);
}

}  // namespace vrq
