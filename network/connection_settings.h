// How the run reaches the update servers, as the settings give it to the transport and the
// server list.
#pragma once

#include <string>

namespace vrq {

// Connection modes.
enum : int {
  kConnectionNotChosen = -1,
  kConnectionDirect = 0,
  kConnectionSystemSettings = 1,  // the system's Internet library and its settings
  kConnectionHttpProxy = 2,
  kConnectionSocks4Proxy = 3,
};

struct ConnectionSettings {
  int mode = kConnectionNotChosen;
  std::string proxy_host;
  int proxy_port = 0;
  std::string proxy_user;
  std::string proxy_password;  // in the clear, in memory only
  // The system's Internet library is there (mode 1 can be used).
  bool system_settings_supported = false;
};

struct ServerListSettings {
  std::string priorities;        // "ServersDefPriorities"
  std::string first_mirror_url;  // "FirstMirrorUrl"
};

}  // namespace vrq
