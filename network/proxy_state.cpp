/*
 * Applies a new connection mode and proxy to ProxyState and rebuilds the Basic credentials text
 * whenever the user or password is set. SetProxy logs only when it is given a log, and the log
 * never shows the password.
 */
#include "network/proxy_state.h"

#include "network/text_helpers.h"

namespace vrq {

void ProxyState::SetProxy(int new_mode, const char* new_host, int new_port, SetupLog* log) {
  mode = new_mode;
  // Authentication is reset on every call; only kConnectionSystemSettings switches it to
  // kProxyAuthLibrary.
  auth = kProxyAuthNone;
  if (mode == kConnectionSystemSettings) {
    auth = kProxyAuthLibrary;
  } else if ((mode == kConnectionHttpProxy || mode == kConnectionSocks4Proxy) && new_host) {
    host = new_host;
    // Example: kConnectionHttpProxy with port 0 gives kDefaultHttpProxyPort, and
    // kConnectionSocks4Proxy with port 0 gives kDefaultSocksPort; a nonzero port is kept as given.
    port = new_port != 0 ? new_port
                         : (mode == kConnectionHttpProxy ? kDefaultHttpProxyPort : kDefaultSocksPort);
  } else if (mode == kConnectionNotChosen && new_host) {
    host = new_host;
    port = new_port;
  }
  if (!log) return;
  // The host line is skipped while no host has been set, so a mode change alone logs only the type
  // and authentication.
  if (!host.empty()) log->Log(lvl::nrm, cat::internet, "SYNCER: Proxy %s:%d", host.c_str(), port);
  log->Log(lvl::nrm, cat::internet, "SYNCER: Type: %d", mode);
  log->Log(lvl::nrm, cat::internet, "SYNCER: Auth: %d", auth);
  if (!user.empty()) log->Log(lvl::nrm, cat::internet, "SYNCER: Proxy l/p: %s/***", user.c_str());
}

void ProxyState::SetCredentials(const char* new_user, const char* new_password) {
  // Null becomes an empty text, so the Basic text below is always rebuilt, even from two empty
  // values.
  user = new_user ? new_user : "";
  password = new_password ? new_password : "";
  basic = BasicCredentials(user, password);
}

}  // namespace vrq
