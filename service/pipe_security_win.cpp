#include "service/pipe_security_win.h"

#include "service/access_lists_win.h"
#include "service/nt_functions_win.h"
#include "system/handles.h"

namespace vrq {
namespace {

constexpr DWORD kRejectRemoteClients = 0x00000008;  // PIPE_REJECT_REMOTE_CLIENTS, Vista and later

}  // namespace

bool PipeSecurity::Build() {
  const NtFunctions& nt = Nt();
  if (!nt.InitializeSecurityDescriptor || !nt.SetSecurityDescriptorDacl) return false;
  HANDLE token_handle = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_handle)) return false;
  ScopedHandle token(token_handle);
  PSID service_account = TokenUserSid(token.get(), &user_storage_);
  WellKnownSid network(5, SECURITY_NETWORK_RID);
  WellKnownSid administrators(5, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 2);
  WellKnownSid local_users(5, SECURITY_AUTHENTICATED_USER_RID);
  // The refusal comes first: a user who logs on over the network is an authenticated user too.
  // Users get a client's rights alone: no FILE_CREATE_PIPE_INSTANCE, so none can make an
  // instance of this pipe and receive other users' requests.
  const AccessEntry entries[] = {
      {ACCESS_DENIED_ACE_TYPE, 0, FILE_ALL_ACCESS, network.get()},
      {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, service_account},
      {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, administrators.get()},
      {ACCESS_ALLOWED_ACE_TYPE, 0, kPipeClientRights, local_users.get()},
  };
  std::vector<AccessEntryBytes> list;
  for (const AccessEntry& entry : entries) {
    list.push_back(AccessEntryOf(entry));
    if (list.back().empty()) return false;
  }
  access_list_ = JoinAccessList(list);
  if (access_list_.empty()) return false;
  if (!nt.InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !nt.SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<PACL>(access_list_.data()),
                                    FALSE))
    return false;
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  return true;
}

DWORD UpdateServicePipeMode() {
  DWORD mode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  // Older systems refuse flags they do not know; they rely on the access list alone.
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
      version.dwMajorVersion >= 6)
    mode |= kRejectRemoteClients;
  return mode;
}

}  // namespace vrq
