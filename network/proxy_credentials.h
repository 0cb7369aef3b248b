// Which proxy credentials can be sent at all. Basic credentials join the user name and the
// password with ":" (RFC 7617), so a user name with a colon would be split at the wrong place
// by the proxy: such a name is refused where it enters the run, not sent.
#pragma once

#include <string>

#include "config/setup_log.h"
#include "network/connection_settings.h"

namespace vrq {

bool IsSendableProxyUser(const std::string& user);

// Clears the user name and password of `net` when the user name cannot be sent, with a log line
// naming `source` (where they came from); true when it did.
bool DropUnsendableProxyCredentials(ConnectionSettings* net, const std::string& source, SetupLog& log);

}  // namespace vrq
