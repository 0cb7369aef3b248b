// What the transport says on the wire and how it reads the answers, without any system call:
// URL splitting, the request texts of the socket engine, SOCKS 4 bytes, the proxy's choice of
// authentication scheme and the mapping of attempt results to setup error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "network/error_codes.h"

namespace vrq {

constexpr char kSyncerUserAgent[] = "Syncer/4.10";
constexpr char kStatsContentType[] = "irxu4/stats";

// Results of one attempt of a request engine.
enum : int {
  kAttemptOk = 0,
  kAttemptCannotConnect = 1,
  kAttemptBroken = 2,        // time-out, reset, aborted, send or receive failure
  kAttemptStatusError = 3,   // an HTTP status outside 200-299, or a SOCKS refusal
  kAttemptStartFailed = 4,   // the socket or Internet library could not be started
  // The received bytes could not be written; the status holds the stream's error code. Like a
  // start failure it is not retried and its code is what the caller gets.
  kAttemptLocalFailure = 5,
  kAttemptCancelled = 1223,
};

// The status of a broken attempt (kAttemptBroken) that the engines found themselves. A connection
// cut short is tried again at once; a server that went silent or sent what it may not would
// answer the same again: the attempt loop ends and the downloader's retries and change of
// server take over.
constexpr uint32_t kStatusTimedOut = 1460;     // ERROR_TIMEOUT: idle too long, or past the deadline
constexpr uint32_t kStatusTooLarge = 223;      // ERROR_FILE_TOO_LARGE: more than expected or allowed
constexpr uint32_t kStatusBadResponse = 13;    // ERROR_INVALID_DATA: not a response this client reads
constexpr uint32_t kStatusCutShort = 38;       // ERROR_HANDLE_EOF: closed before the body's end
constexpr uint32_t kLibraryTimedOut = 12002;   // ERROR_INTERNET_TIMEOUT
// Whether another attempt on the same server may mend a broken attempt with this status.
bool RetryBrokenAttempt(uint32_t status);

// How the transport answers a proxy's demand for credentials.
enum : int {
  kProxyAuthNone = 0,
  kProxyAuthBasic = 1,    // the socket engine sends the Basic credentials
  kProxyAuthLibrary = 2,  // the system's Internet library negotiates
};

// The most bytes one receive of a body takes and passes on. Larger than the header buffer:
// each receive costs a system call (and under Wine a server round trip), so 8 KiB blocks
// cannot keep up with a local network; the memory used still does not grow with the file.
constexpr size_t kBodyBlockSize = 256 * 1024;

constexpr int kDefaultHttpPort = 80;
constexpr int kDefaultHttpProxyPort = 8080;
constexpr int kDefaultSocksPort = 1080;
constexpr uint32_t kHttpProxyAuthRequired = 407;
constexpr uint32_t kSocksGranted = 90;

// Setup error codes of a failed transfer.

// "http://" + host part + path: the host part runs to the first "/" after the scheme (all of
// the rest when there is none), the path is the rest from that "/" (empty when there is none).
struct HttpUrlParts {
  std::string host_part;  // as written, with ":port" when the URL has it
  std::string path;
};
HttpUrlParts SplitHttpUrl(const std::string& url);

// The decimal number after the first ":" of a host part (leading blanks skipped, digits up to
// the first other character), or 80 when there is none or it is 0.
int HostPartPort(const std::string& host_part);
// The text before the first ":".
std::string HostPartName(const std::string& host_part);

// Where the socket engine connects and what it asks for in a given transport mode.
struct SocketRoute {
  std::string host_part;     // of the URL, for the Host header and the SOCKS request
  std::string connect_host;  // the server itself, or the proxy
  int connect_port = kDefaultHttpPort;
  std::string target;        // the path, or the whole URL for an HTTP proxy
  bool socks = false;
};
SocketRoute RouteSocketRequest(int mode, const std::string& url, const std::string& proxy_host,
                               int proxy_port);

// The socket engine's request texts (HTTP/1.0). The Basic credentials are sent only through an
// HTTP proxy, when `auth` is Basic and they are not empty.
std::string GetRequestText(const SocketRoute& route, int mode, int auth, const std::string& basic);
std::string PostRequestText(const SocketRoute& route, size_t body_length, int mode, int auth,
                            const std::string& basic);

// SOCKS 4 CONNECT: version 4, command 1, the port most significant byte first, the IPv4
// address in network order (`address[0]` first), the user id and a zero byte.
std::string Socks4Request(int port, const uint8_t address[4], const std::string& user_id);
constexpr size_t kSocks4ReplySize = 8;
// The reply code of an 8-byte reply: 90 grants the connection; 91, 92 and 93 refuse it.
uint32_t Socks4ReplyCode(const uint8_t reply[kSocks4ReplySize]);
// Whether the reply's first byte is the SOCKS 4 reply version, 0. Anything else (a SOCKS 5
// proxy, or a server that is no proxy at all) has not granted anything, whatever its second
// byte says.
bool Socks4ReplyValid(const uint8_t reply[kSocks4ReplySize]);

// The authentication to use after a 407 whose lowercased header text is given: Basic when
// some "proxy-authenticate" line offers "basic", else the library engine.
int NoteProxyAuthenticate(const std::string& lowercased_headers);

// The code GetInetFile and SendStats return for a failed last attempt (`result` not 0) in the
// transport's connection `mode`: cannot connect, the proxy needs authentication, other HTTP
// error, or the status value itself (the start or local error code) for any other result.
// A 407 means the proxy needs credentials only where an HTTP proxy may stand between (an HTTP
// proxy, or the system's settings); from anything else it is an ordinary HTTP error, which
// must not stop the run from trying the other servers.
uint32_t SetupCodeForAttempt(int result, uint32_t status, int mode);

// The decimal number at the start of `text` after leading blanks, as atoi reads it, without
// sign and capped at `cap` so that no input overflows.
int64_t LeadingDecimal(const char* text, size_t length, int64_t cap);

}  // namespace vrq
