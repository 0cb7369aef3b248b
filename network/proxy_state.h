// The transport's connection settings and the rules that change them: the mode, the proxy, its
// credentials and the authentication scheme chosen after a 407. Portable, so the rules are
// tested natively; the transport (network/syncer.h) holds one.
#pragma once

#include <string>

#include "config/setup_log.h"
#include "network/connection_settings.h"
#include "network/http_protocol.h"

namespace vrq {

struct ProxyState {
  int mode = kConnectionNotChosen;
  int auth = kProxyAuthNone;
  std::string host;
  int port = 0;
  std::string user;
  std::string password;  // never logged
  std::string basic;     // Base64 of user ":" password

  // Stores the mode and resets the authentication (mode 1 always goes with the library
  // engine); a host given with mode 2 or 3 replaces the proxy (port 0 meaning 8080 or 1080),
  // one given with mode -1 replaces it with the port as given; otherwise the proxy stays.
  // Logs the proxy, the mode and the authentication, and the user name with "***" for the
  // password.
  void SetProxy(int new_mode, const char* new_host, int new_port, SetupLog* log);
  // Null counts as empty; the Basic credentials are made even from empty texts.
  void SetCredentials(const char* new_user, const char* new_password);
};

}  // namespace vrq
