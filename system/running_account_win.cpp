#include "system/running_account_win.h"

#include <windows.h>

#include <algorithm>

#include "system/handles.h"
#include "system/token_information_win.h"

namespace vrq {
namespace {

SidBytes SidAt(const void* sid) {
  const uint8_t* bytes = static_cast<const uint8_t*>(sid);
  const size_t length = SidLength(bytes, 8 + 4 * 15);
  return SidBytes(bytes, bytes + length);
}

}  // namespace

std::vector<SidBytes> RunningAccount::Trusted() const {
  std::vector<SidBytes> trusted = {LocalSystemSid(), AdministratorsSid()};
  if (!user.empty()) trusted.push_back(user);
  if (!default_owner.empty()) trusted.push_back(default_owner);
  return trusted;
}

bool RunningAccount::Owns(const SecurityView& view) const {
  return !view.owner.empty() && (view.owner == user || view.owner == default_owner);
}

RunningAccount ReadRunningAccount() {
  RunningAccount account;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return account;
  ScopedHandle token(raw);
  const std::vector<uint8_t> user = ReadTokenInformation(token.get(), TokenUser);
  const std::vector<uint8_t> owner = ReadTokenInformation(token.get(), TokenOwner);
  const std::vector<uint8_t> groups = ReadTokenInformation(token.get(), TokenGroups);
  if (user.empty() || owner.empty()) return account;
  account.user = SidAt(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  account.default_owner = SidAt(reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
  account.known = !account.user.empty() && !account.default_owner.empty();
  account.elevated = account.user == LocalSystemSid();
  if (!groups.empty()) {
    const TOKEN_GROUPS* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
    for (DWORD i = 0; i < list->GroupCount; ++i)
      if ((list->Groups[i].Attributes & SE_GROUP_ENABLED) &&
          SidAt(list->Groups[i].Sid) == AdministratorsSid())
        account.elevated = true;
  }
  return account;
}

}  // namespace vrq
