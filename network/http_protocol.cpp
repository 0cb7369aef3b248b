#include "network/http_protocol.h"

#include <cstring>

#include "network/connection_settings.h"

namespace vrq {
namespace {

constexpr char kHttpScheme[] = "http://";
constexpr size_t kHttpSchemeLength = sizeof kHttpScheme - 1;
// Above any port and any status, below any overflow.
constexpr int64_t kNumberCap = 0x7FFFFFFF;

}  // namespace

int64_t LeadingDecimal(const char* text, size_t length, int64_t cap) {
  size_t at = 0;
  while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' ||
                         text[at] == '\n' || text[at] == '\v' || text[at] == '\f'))
    ++at;
  int64_t value = 0;
  for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > cap) return cap;
  }
  return value;
}

HttpUrlParts SplitHttpUrl(const std::string& url) {
  const size_t start = url.compare(0, kHttpSchemeLength, kHttpScheme) == 0 ? kHttpSchemeLength : 0;
  const size_t slash = url.find('/', start);
  HttpUrlParts parts;
  if (slash == std::string::npos) {
    parts.host_part = url.substr(start);
  } else {
    parts.host_part = url.substr(start, slash - start);
    parts.path = url.substr(slash);
  }
  return parts;
}

int HostPartPort(const std::string& host_part) {
  const size_t colon = host_part.find(':');
  if (colon == std::string::npos) return kDefaultHttpPort;
  const int64_t port =
      LeadingDecimal(host_part.data() + colon + 1, host_part.size() - colon - 1, kNumberCap);
  return port == 0 ? kDefaultHttpPort : static_cast<int>(port);
}

std::string HostPartName(const std::string& host_part) {
  return host_part.substr(0, host_part.find(':'));
}

SocketRoute RouteSocketRequest(int mode, const std::string& url, const std::string& proxy_host,
                               int proxy_port) {
  const HttpUrlParts parts = SplitHttpUrl(url);
  SocketRoute route;
  route.host_part = parts.host_part;
  if (mode == kConnectionHttpProxy) {
    route.connect_host = proxy_host;
    route.connect_port = proxy_port;
    route.target = url;
  } else if (mode == kConnectionSocks4Proxy) {
    route.connect_host = proxy_host;
    route.connect_port = proxy_port;
    route.target = parts.path;
    route.socks = true;
  } else {
    // Not chosen, direct, and the system settings before SetProxy: straight to the server.
    route.connect_host = HostPartName(parts.host_part);
    route.connect_port = HostPartPort(parts.host_part);
    route.target = parts.path;
  }
  return route;
}

std::string GetRequestText(const SocketRoute& route, int mode, int auth, const std::string& basic) {
  std::string text = "GET " + route.target + " HTTP/1.0\r\n";
  text += "Host: " + route.host_part + "\r\n";
  text += "Pragma: no-cache\r\n";
  text += std::string("User-Agent: ") + kSyncerUserAgent + "\r\n";
  // Only an HTTP proxy reads this header; a server or a SOCKS proxy's far end would get the
  // user's password.
  if (auth == kProxyAuthBasic && mode == kConnectionHttpProxy && !basic.empty())
    text += "Proxy-Authorization: Basic " + basic + "\r\n";
  text += "\r\n";
  return text;
}

std::string PostRequestText(const SocketRoute& route, size_t body_length, int mode, int auth,
                            const std::string& basic) {
  std::string text = "POST " + route.target + " HTTP/1.0\r\n";
  text += "Host: " + route.host_part + "\r\n";
  text += std::string("User-Agent: ") + kSyncerUserAgent + "\r\n";
  text += std::string("Content-Type: ") + kStatsContentType + "\r\n";
  text += "Content-Length: " + std::to_string(body_length) + "\r\n";
  if (auth == kProxyAuthBasic && mode == kConnectionHttpProxy && !basic.empty())
    text += "Proxy-Authorization: Basic " + basic + "\r\n";
  text += "\r\n";
  return text;
}

std::string Socks4Request(int port, const uint8_t address[4], const std::string& user_id) {
  std::string request;
  request += static_cast<char>(4);
  request += static_cast<char>(1);
  request += static_cast<char>((port >> 8) & 0xFF);
  request += static_cast<char>(port & 0xFF);
  request.append(reinterpret_cast<const char*>(address), 4);
  request += user_id;
  request += '\0';
  return request;
}

uint32_t Socks4ReplyCode(const uint8_t reply[kSocks4ReplySize]) { return reply[1]; }

bool Socks4ReplyValid(const uint8_t reply[kSocks4ReplySize]) { return reply[0] == 0; }

int NoteProxyAuthenticate(const std::string& lowercased_headers) {
  static const char kField[] = "proxy-authenticate";
  for (size_t at = lowercased_headers.find(kField); at != std::string::npos;
       at = lowercased_headers.find(kField, at + 1)) {
    const size_t end = lowercased_headers.find("\r\n", at);
    const std::string line = lowercased_headers.substr(at, end == std::string::npos ? end : end - at);
    if (line.find("basic") != std::string::npos) return kProxyAuthBasic;
  }
  return kProxyAuthLibrary;
}

uint32_t SetupCodeForAttempt(int result, uint32_t status, int mode) {
  switch (result) {
    case kAttemptOk:
      return 0;
    case kAttemptCannotConnect:
    case kAttemptBroken:
      return kSetupCannotConnect;
    case kAttemptStatusError:
      if (status == kHttpProxyAuthRequired &&
          (mode == kConnectionHttpProxy || mode == kConnectionSystemSettings))
        return kSetupProxyNeedsAuth;
      if (status == 93) return kSetupProxyNeedsAuth;
      if ((status >= 500 && status <= 599) || status == 91 || status == 92)
        return kSetupCannotConnect;
      return kSetupOtherHttpError;
    default:
      return status;
  }
}

bool RetryBrokenAttempt(uint32_t status) {
  return status != kStatusTimedOut && status != kLibraryTimedOut && status != kStatusTooLarge &&
         status != kStatusBadResponse;
}

}  // namespace vrq
