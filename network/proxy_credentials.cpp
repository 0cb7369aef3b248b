/*
 * Refuses proxy credentials whose user name holds a colon: both fields are cleared together, and
 * one log line names where they came from.
 */
#include "network/proxy_credentials.h"

namespace vrq {

bool IsSendableProxyUser(const std::string& user) { return user.find(':') == std::string::npos; }

bool DropUnsendableProxyCredentials(ConnectionSettings* net, const std::string& source, SetupLog& log) {
  // An empty user name has no colon, so it passes and nothing is cleared.
  if (IsSendableProxyUser(net->proxy_user)) return false;
  net->proxy_user.clear();
  net->proxy_password.clear();
  log.Log(lvl::min, cat::internet,
          "The proxy user name from %s contains \":\", which Basic credentials cannot carry; "
          "the proxy credentials are not used",
          source.c_str());
  return true;
}

}  // namespace vrq
