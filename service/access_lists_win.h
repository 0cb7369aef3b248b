// Access lists for the update service's pipe and for the window station and desktop that its
// programs use: security identifiers, token groups and lists built entry by entry.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/access_list_bytes.h"

namespace vrq {

// A well-known identifier: authority 1 (world) or 5 (NT) and its sub-authorities.
class WellKnownSid {
 public:
  WellKnownSid(BYTE authority, DWORD first, DWORD second = 0, BYTE count = 1);
  ~WellKnownSid();
  WellKnownSid(const WellKnownSid&) = delete;
  WellKnownSid& operator=(const WellKnownSid&) = delete;
  PSID get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

// The token's user, or null when it cannot be read. Points into `storage`.
PSID TokenUserSid(HANDLE token, std::vector<uint8_t>* storage);
// The group marked as the logon identifier, or null. Points into `storage`.
PSID TokenLogonSid(HANDLE token, std::vector<uint8_t>* storage);

struct AccessEntry {
  BYTE type;   // ACCESS_ALLOWED_ACE_TYPE or ACCESS_DENIED_ACE_TYPE
  BYTE flags;  // inheritance
  ACCESS_MASK mask;
  PSID sid;
};

// The entry's bytes as the system stores them; empty without an identifier.
AccessEntryBytes AccessEntryOf(const AccessEntry& entry);

// A window station's or desktop's access list, as bytes. `present` false: the object has none
// (everyone may use it), and `list` is empty. False when it cannot be read.
bool ReadUserObjectAccessList(HANDLE object, std::vector<uint8_t>* list, bool* present);
bool WriteUserObjectAccessList(HANDLE object, const std::vector<uint8_t>& list);

}  // namespace vrq
