// The account this process runs as, by name. (Windows only.)
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

// The user name Windows gives (at most 256 characters). On the NT family the account and the
// domain of the process token's user replace it when they can be looked up; elsewhere, or when
// they cannot, the domain is empty. False when no name could be had at all.
bool GetCurrentUserName(uint32_t os_flags, std::string* name, std::string* domain);

}  // namespace vrq
