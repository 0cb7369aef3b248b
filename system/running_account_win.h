// Who this process runs as, for decisions about folders that others might write: its user,
// the owner it gives what it creates, and whether it runs with administrators' rights.
#pragma once

#include <vector>

#include "system/access_lists.h"

namespace vrq {

struct RunningAccount {
  bool known = false;  // false where the system keeps no accounts (Windows 95/98/Me)
  SidBytes user;
  // The owner of what the account creates (TokenOwner): the user, or on XP the Administrators
  // group for members of it.
  SidBytes default_owner;
  // The SYSTEM account, or the Administrators group enabled in the token.
  bool elevated = false;

  // The user, the default owner, SYSTEM and Administrators: who may write this account's
  // folders without making them open to others.
  std::vector<SidBytes> Trusted() const;
  // The owner is this account's user or its default owner.
  bool Owns(const SecurityView& view) const;
};

RunningAccount ReadRunningAccount();

}  // namespace vrq
