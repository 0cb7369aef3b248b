#include "system/current_user.h"

#include <windows.h>

#include <vector>

#include "config/os_flags.h"
#include "system/handles.h"
#include "system/token_information_win.h"

namespace vrq {

bool GetCurrentUserName(uint32_t os_flags, std::string* name, std::string* domain) {
  name->clear();
  domain->clear();
  char user[257] = "";
  DWORD size = sizeof user;
  if (GetUserNameA(user, &size)) *name = user;
  if (!TestOsFlag(os_flags, kOsNt)) return !name->empty();

  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return !name->empty();
  ScopedHandle token(raw);
  const std::vector<uint8_t> token_user = ReadTokenInformation(token.get(), TokenUser);
  if (token_user.empty()) return !name->empty();
  char account[257] = "", account_domain[257] = "";
  DWORD account_size = sizeof account, domain_size = sizeof account_domain;
  SID_NAME_USE use;
  if (LookupAccountSidA(nullptr, reinterpret_cast<const TOKEN_USER*>(token_user.data())->User.Sid,
                        account, &account_size, account_domain, &domain_size, &use)) {
    *name = account;
    *domain = account_domain;
  }
  return !name->empty();
}

}  // namespace vrq
