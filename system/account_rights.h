// Rights of accounts in the local security policy, such as logging on as a service.
// (Windows only.)
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

// NT family: adds (`add`) or removes the right (a name such as "SeServiceLogonRight") of the
// account in the local policy. 0; also 0 for an account this computer cannot find, whose policy
// is left alone. Otherwise the error: ERROR_INVALID_ORDINAL when the system lacks one of the
// calls, or the policy's failing status as a Windows error. 0 at once on Windows 95/98/Me, which
// have no policy.
uint32_t SetAccountRight(uint32_t os_flags, const std::string& account, const std::string& right,
                         bool add);

}  // namespace vrq
