// The socket engine: HTTP/1.0 over one Windows Sockets 1.1 connection per request, straight to
// the server, through an HTTP proxy or through a SOCKS 4 proxy.
#include <climits>
#include <vector>

#include "network/connection_settings.h"
#include "network/http_protocol.h"
#include "network/http_response.h"
#include "network/syncer_libraries_win.h"

namespace vrq {
namespace {

constexpr uint32_t kHostNotFound = 11001;   // WSAHOST_NOT_FOUND
constexpr uint32_t kBadAddress = 10049;     // WSAEADDRNOTAVAIL: a port outside 1-65535
constexpr uint32_t kConnectionReset = 10054;  // WSAECONNRESET: a SOCKS reply cut short
constexpr uint32_t kAccessDenied = 5;

}  // namespace

// Loads wsock32.dll on the first call and resolves every entry point into the shared `sockets_`
// table. It then starts version 1.1 unless `started` says this was already done, so calling it
// again while started costs nothing. The result is 0 or an error code.
uint32_t Syncer::InitWinsock() {
  Sockets& api = *sockets_;
  if (api.started) return 0;
  if (!api.module) {
    HMODULE module = LoadLibraryA("wsock32.dll");
    // When the library itself cannot be loaded, the loader's error is returned and the table stays
    // empty.
    if (!module) return GetLastError();
    const bool found =
        LookUp(module, "WSAStartup", &api.startup) && LookUp(module, "WSACleanup", &api.cleanup) &&
        LookUp(module, "WSAGetLastError", &api.last_error) &&
        LookUp(module, "socket", &api.socket) && LookUp(module, "bind", &api.bind) &&
        LookUp(module, "connect", &api.connect) &&
        LookUp(module, "getsockopt", &api.getsockopt) &&
        LookUp(module, "closesocket", &api.closesocket) &&
        LookUp(module, "shutdown", &api.shutdown) && LookUp(module, "send", &api.send) &&
        LookUp(module, "recv", &api.recv) && LookUp(module, "select", &api.select) &&
        LookUp(module, "ioctlsocket", &api.ioctlsocket) &&
        LookUp(module, "gethostbyname", &api.gethostbyname) &&
        LookUp(module, "gethostname", &api.gethostname) &&
        LookUp(module, "inet_addr", &api.inet_addr) && LookUp(module, "htons", &api.htons);
    // If even one entry point is missing, the module is freed and the table reset. `api.module`
    // stays null, so the next call loads from scratch. When GetLastError is 0,
    // ERROR_PROC_NOT_FOUND stands in so the caller never sees success.
    if (!found) {
      const uint32_t error = GetLastError();
      FreeLibrary(module);
      api = Sockets();
      return error != 0 ? error : ERROR_PROC_NOT_FOUND;
    }
    // The module is kept only after all lookups succeed.
    api.module = module;
  }
  WSADATA data;
  // WSAStartup returns its error directly rather than through the last-error call.
  const int error = api.startup(MAKEWORD(1, 1), &data);
  if (error != 0) return static_cast<uint32_t>(error);
  // Set only after a successful startup, so StopWinsock calls cleanup once for each successful
  // start.
  api.started = true;
  return 0;
}

// Calls cleanup only when started and frees the library, then resets the whole table. The next
// InitWinsock therefore loads and starts everything again.
void Syncer::StopWinsock() {
  Sockets& api = *sockets_;
  if (api.started) api.cleanup();
  if (api.module) FreeLibrary(api.module);
  api = Sockets();
}

namespace {

// The longest wait between two questions to the user: a cancel is answered within it.
constexpr uint32_t kAskEveryMs = 1000;

// The next wait: what is left of the request's bounds, at most the time between questions.
timeval NextWait(uint32_t left_ms) {
  // For example, 2500 ms left gives 1000 ms, which is {1, 0}; 350 ms left gives {0, 350000} in
  // microseconds.
  const uint32_t milliseconds = left_ms < kAskEveryMs ? left_ms : kAskEveryMs;
  return timeval{static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000};
}

// 1 when the socket is ready within the next wait, 0 when it is not, else SOCKET_ERROR.
int SelectReady(const Syncer::Sockets& api, SOCKET socket, bool for_write, uint32_t left_ms) {
  // Builds a one-socket set by hand. Winsock ignores select's first argument, so 0 is passed.
  fd_set set;
  set.fd_count = 1;
  set.fd_array[0] = socket;
  timeval wait = NextWait(left_ms);
  // The same set goes into either the read slot or the write slot.
  return api.select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &wait);
}

// A last error of 0 is replaced with kAccessDenied, so a failed call never turns into the success
// value 0.
uint32_t SocketError(const Syncer::Sockets& api) {
  const int error = api.last_error();
  return error != 0 ? static_cast<uint32_t>(error) : kAccessDenied;
}

// The IPv4 address of a host: a name whose first character is a digit is read as a dotted
// address, any other is looked up and its first address taken. 0 or 11001.
uint32_t Resolve(const Syncer::Sockets& api, const std::string& host, in_addr* address) {
  // An empty host fails before any lookup.
  if (host.empty()) return kHostNotFound;
  // A digit-first name that is not a valid dotted address is not looked up by name; it fails with
  // kHostNotFound.
  if (host[0] >= '0' && host[0] <= '9') {
    const unsigned long value = api.inet_addr(host.c_str());
    if (value == INADDR_NONE) return kHostNotFound;
    address->s_addr = value;
    return 0;
  }
  const hostent* entry = api.gethostbyname(host.c_str());
  // Only an IPv4 entry with at least one address is accepted.
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0])
    return kHostNotFound;
  // Copies the first address's four bytes, already in network order.
  memcpy(&address->s_addr, entry->h_addr_list[0], 4);
  return 0;
}

}  // namespace

// Resolves the host, checks the port, creates a socket, binds it to any local address and port,
// switches it to non-blocking and connects. On success the caller owns the socket and ends it with
// CloseSocket; on every failure after creation it is closed here.
uint32_t Syncer::TcpConnect(const std::string& host, int port, uintptr_t* socket_out) {
  const Sockets& api = *sockets_;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  uint32_t error = Resolve(api, host, &to.sin_addr);
  if (error != 0) return error;
  // The port is checked after resolving, so an unknown host reports 11001 even when the port is
  // also out of range; port 0 or 70000 gives kBadAddress.
  if (port < 1 || port > 65535) return kBadAddress;
  to.sin_port = api.htons(static_cast<u_short>(port));

  const SOCKET s = api.socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    error = static_cast<uint32_t>(api.last_error());
    Log(lvl::min, cat::package,
        "ERROR:WinsockTcpConnect, socket( AF_INET, SOCK_STREAM, 0 ) returned 0x%08X", error);
    return error;
  }
  // The zeroed address means any local interface and a port chosen by the system.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (api.bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
    error = static_cast<uint32_t>(api.last_error());
    api.closesocket(s);
    Log(lvl::min, cat::package, "ERROR:WinsockTcpConnect, bind( ) returned 0x%08X", error);
    return error;
  }
  // Non-blocking from the start: every wait, the connect's too, is a poll of at most a second
  // within the request's bounds. A blocking connect to an address that no longer answers lasts
  // as long as the system retries, and nobody could cancel it.
  u_long non_blocking = 1;
  if (api.ioctlsocket(s, FIONBIO, &non_blocking) == SOCKET_ERROR) {
    error = SocketError(api);
    api.closesocket(s);
    return error;
  }
  // A non-blocking connect normally fails with WSAEWOULDBLOCK, and only that case is waited for.
  // Any other error closes the socket, and an immediate success falls through with the socket
  // kept.
  if (api.connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
    error = SocketError(api);
    // kAttemptCancelled and kStatusTimedOut come back unchanged; HttpGetWinsock singles out the
    // cancel.
    if (error == WSAEWOULDBLOCK) error = WaitConnected(s);
    if (error != 0) {
      api.closesocket(s);
      return error;
    }
  }
  *socket_out = s;
  return 0;
}

// Each round checks the request's clock and selects on the write set (connected) and the except
// set (failed) for at most a second. Between rounds it asks the user whether to continue.
uint32_t Syncer::WaitConnected(uintptr_t socket) {
  const Sockets& api = *sockets_;
  for (;;) {
    const uint32_t left = clock_.Left(GetTickCount());
    if (left == 0) return kStatusTimedOut;
    fd_set connected, failed;
    // select rewrites the sets it is given, so both are rebuilt every round.
    connected.fd_count = failed.fd_count = 1;
    connected.fd_array[0] = failed.fd_array[0] = socket;
    timeval wait = NextWait(left);
    const int ready = api.select(0, nullptr, &connected, &failed, &wait);
    if (ready == SOCKET_ERROR) return SocketError(api);
    if (ready > 0) {
      // A refused or unreachable connect shows in the failed set; its reason is the socket's
      // pending error.
      int code = 0;
      int size = sizeof code;
      if (api.getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size) ==
          SOCKET_ERROR)
        return SocketError(api);
      // A non-zero pending error wins. A socket in the failed set with no pending error reports
      // WSAECONNREFUSED, and one that is only writable means connected.
      if (code != 0) return static_cast<uint32_t>(code);
      return failed.fd_count != 0 ? static_cast<uint32_t>(WSAECONNREFUSED) : 0;
    }
    // Nothing was ready in this round; a false Report means the user cancelled.
    if (!Report(kProgressBlock, 0)) return kAttemptCancelled;
  }
}

void Syncer::CloseSocket(uintptr_t socket) {
  const Sockets& api = *sockets_;
  // Shuts down the receive side before closing; neither result is checked.
  api.shutdown(socket, 0);  // SD_RECEIVE
  api.closesocket(socket);
}

// Polls in the same way as WaitConnected, for one direction. It only reports readiness and never
// reads or writes.
uint32_t Syncer::WaitSocket(uintptr_t socket, bool for_write) {
  const Sockets& api = *sockets_;
  for (;;) {
    const uint32_t left = clock_.Left(GetTickCount());
    if (left == 0) return kStatusTimedOut;
    const int ready = SelectReady(api, socket, for_write, left);
    if (ready == SOCKET_ERROR) return SocketError(api);
    if (ready != 0) return 0;
    // Waiting: the user may give up.
    if (!Report(kProgressBlock, 0)) return kAttemptCancelled;
  }
}

uint32_t Syncer::SendAll(uintptr_t socket, const char* data, size_t size) {
  const Sockets& api = *sockets_;
  while (size > 0) {
    // Checked before every send, so a peer that keeps taking small amounts still ends at the
    // deadline.
    if (clock_.Left(GetTickCount()) == 0) return kStatusTimedOut;
    // send takes an int length, so each call passes at most INT_MAX bytes and the loop sends the
    // rest.
    const int piece = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int sent = api.send(socket, data, piece, 0);
    if (sent == SOCKET_ERROR) {
      const uint32_t error = SocketError(api);
      // WSAEWOULDBLOCK means the send buffer is full. The same bytes are tried again after
      // WaitSocket finds room.
      if (error != WSAEWOULDBLOCK) return error;
      // Full: the peer takes nothing; wait for room within the request's bounds.
      const uint32_t wait = WaitSocket(socket, true);
      if (wait != 0) return wait;
      continue;
    }
    // Each piece that actually moved is timed on the request's clock, together with the idle time
    // and deadline given to Start.
    clock_.Moved(GetTickCount());
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return 0;
}

// Makes one successful recv per return: a positive count, or 0 when the peer closed. It never
// returns more than `size`, capped at INT_MAX.
int64_t Syncer::ReceiveWaiting(uintptr_t socket, char* buffer, size_t size, uint32_t* error) {
  const Sockets& api = *sockets_;
  for (;;) {
    // A peer that trickles is never idle: the deadline ends it.
    if (clock_.Left(GetTickCount()) == 0) {
      *error = kStatusTimedOut;
      return -1;
    }
    // Bytes already there are taken at once; only an empty socket is waited for.
    const int piece = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int received = api.recv(socket, buffer, piece, 0);
    // A return of 0 also lands here, so the peer's close reaches the caller as 0 bytes.
    if (received != SOCKET_ERROR) {
      clock_.Moved(GetTickCount());
      return received;
    }
    const uint32_t failure = SocketError(api);
    if (failure != WSAEWOULDBLOCK) {
      *error = failure;
      return -1;
    }
    const uint32_t wait = WaitSocket(socket, false);
    if (wait != 0) {
      *error = wait;
      return -1;
    }
  }
}

// The target is resolved locally, because a SOCKS 4 request carries an IPv4 address. The request
// is built from the target's port, its address and the user id, sent, and then exactly
// kSocks4ReplySize reply bytes are read. The result is 0 with `status` set to the reply code, a
// transport error, or kStatusBadResponse for a malformed reply.
uint32_t Syncer::SocksConnect(uintptr_t socket, const std::string& host_part,
                              const std::string& user_id, uint32_t* status) {
  in_addr address{};
  const uint32_t resolved = Resolve(*sockets_, HostPartName(host_part), &address);
  if (resolved != 0) return resolved;
  uint8_t bytes[4];
  memcpy(bytes, &address.s_addr, 4);
  const std::string request = Socks4Request(HostPartPort(host_part), bytes, user_id);
  uint32_t error = SendAll(socket, request.data(), request.size());
  if (error != 0) return error;

  uint8_t reply[kSocks4ReplySize + 1];
  size_t have = 0;
  // The reply may arrive in pieces, for example 3 bytes and then the rest; the loop gathers them
  // until it is complete.
  while (have < kSocks4ReplySize) {
    const int64_t got = ReceiveWaiting(socket, reinterpret_cast<char*>(reply) + have,
                                       kSocks4ReplySize - have, &error);
    if (got < 0) return error;
    // A close before the full reply has arrived is reported as kConnectionReset.
    if (got == 0) return kConnectionReset;
    have += static_cast<size_t>(got);
  }
  if (!Socks4ReplyValid(reply)) return kStatusBadResponse;
  *status = Socks4ReplyCode(reply);
  return 0;
}

// Does nothing for direct and HTTP-proxy routes. An unknown target host becomes
// kAttemptCannotConnect with 11001 as its status, and a refused grant becomes kAttemptStatusError
// with the reply code. Any other transport error stays in `error` alongside kAttemptOk, and the
// caller turns it into a broken attempt.
int Syncer::ThroughSocks(uintptr_t socket, const SocketRoute& route, uint32_t* error,
                         uint32_t* status) {
  if (!route.socks) return kAttemptOk;
  uint32_t reply = 0;
  *error = SocksConnect(socket, route.host_part, proxy_.user, &reply);
  if (*error == kHostNotFound) {
    *status = *error;
    return kAttemptCannotConnect;
  }
  if (*error == 0 && reply != kSocksGranted) {
    *status = reply;
    return kAttemptStatusError;
  }
  return kAttemptOk;
}

int Syncer::HttpGetWinsock(const std::string& url, ByteStream* stream, int64_t expected_size,
                           int64_t size_limit, uint32_t* status, std::string* headers) {
  *status = 0;
  if (headers) headers->clear();
  uint32_t error = InitWinsock();
  if (error != 0) {
    *status = error;
    Log(lvl::min, cat::package, "ERROR:HttpGetWinsock, InitWinsock() returned 0x%08X", error);
    return kAttemptStartFailed;
  }
  // The route gives the host and port actually connected to (the proxy or the server) and the
  // target text of the request.
  const SocketRoute route = RouteSocketRequest(proxy_.mode, url, proxy_.host, proxy_.port);
  // Recorded before connecting, so these describe the attempt even when it fails.
  current_host_ = route.host_part;
  current_port_ = route.connect_port;
  current_target_ = route.target;

  // The request's bounds run from the connect on; a file of known or limited size may take
  // longer than a small one at the slowest rate accepted.
  const int64_t allowed = expected_size != -1 ? expected_size : size_limit;
  clock_.Start(GetTickCount(), limits_.idle_ms, RequestDeadlineMs(limits_, allowed));
  uintptr_t socket = 0;
  error = TcpConnect(route.connect_host, route.connect_port, &socket);
  // A cancel during connect returns at once with status 0; there is no socket to close.
  if (error == kAttemptCancelled) return kAttemptCancelled;
  if (error != 0) {
    *status = error;
    Log(lvl::min, cat::package, "ERROR:HttpGetWinsock, WinsockTcpConnect() returned 0x%08X", error);
    return kAttemptCannotConnect;
  }

  bool size_known = false;
  int result = kAttemptOk;
  // A known size is reported as the file total before any byte arrives. A cancel at that point
  // skips the request but still closes the socket below.
  if (expected_size != -1) {
    size_known = true;
    if (!Report(kProgressFileTotal, expected_size)) error = kAttemptCancelled;
  }
  if (error == 0) result = ThroughSocks(socket, route, &error, status);
  // When ThroughSocks returns a non-OK result with error 0, nothing is sent and `status` keeps the
  // value it set.
  if (error == 0 && result == kAttemptOk) {
    const std::string request = GetRequestText(route, proxy_.mode, proxy_.auth, proxy_.basic);
    error = SendAll(socket, request.data(), request.size());
    // The reader lends its own buffer through space() and space_size(), writes the body into
    // `stream` and reports progress.
    ResponseReader reader(stream, &progress_, expected_size, size_limit);
    ResponseReader::Step step = ResponseReader::kMore;
    while (error == 0 && step == ResponseReader::kMore) {
      const int64_t got = ReceiveWaiting(socket, reader.space(), reader.space_size(), &error);
      // A receive failure leaves `step` at kMore, so the mapping below goes by `error` alone. A
      // failed send skips the loop in the same way.
      if (got < 0) break;
      step = reader.Received(static_cast<size_t>(got));
    }
    if (step == ResponseReader::kCancelled) {
      error = kAttemptCancelled;
    } else if (step == ResponseReader::kWriteFailed) {
      result = kAttemptLocalFailure;
      error = reader.write_error();
    } else if (step == ResponseReader::kBroken) {
      error = reader.broken_status();
    }
    // Taken from the reader, which may have learned the size from the response.
    size_known = reader.size_known();
    if (error == 0) {
      *status = reader.status();
      // For example, 200 or 206 give kAttemptOk and 404 gives kAttemptStatusError. A 407 also
      // hands over the proxy headers to the caller.
      result = *status >= 200 && *status <= 299 ? kAttemptOk : kAttemptStatusError;
      if (*status == kHttpProxyAuthRequired && headers) *headers = reader.proxy_headers();
    }
  }
  // A cancel outranks everything. Any other error goes into `status` as kAttemptBroken, except
  // that a local write failure keeps its result and a SOCKS host-not-found keeps 11001.
  if (error == kAttemptCancelled) {
    result = kAttemptCancelled;
  } else if (error != 0 && result != kAttemptCannotConnect) {
    *status = error;
    if (result != kAttemptLocalFailure) result = kAttemptBroken;
    Log(lvl::min, cat::package, "ERROR:HttpGetWinsock, catch returned 0x%08X", error);
  }
  // Request end is reported only when a file total was, so the two always come as a pair.
  if (size_known) Report(kProgressRequestEnd, 0);
  // Every path that got past the connect closes the socket here.
  CloseSocket(socket);
  return result;
}

// Follows the same steps as the GET, without size reports or logging. The body is sent by a second
// SendAll after the header text.
int Syncer::HttpPostWinsock(const std::string& url, const char* body, size_t length,
                            uint32_t* status, std::string* headers) {
  *status = 0;
  if (headers) headers->clear();
  uint32_t error = InitWinsock();
  if (error != 0) {
    *status = error;
    return kAttemptStartFailed;
  }
  const SocketRoute route = RouteSocketRequest(proxy_.mode, url, proxy_.host, proxy_.port);
  current_host_ = route.host_part;
  current_port_ = route.connect_port;
  current_target_ = route.target;

  // The deadline covers the body and at most kDroppedBodyLimit bytes of the answer; a 2000-byte
  // body is budgeted as 2000 plus that limit.
  clock_.Start(GetTickCount(), limits_.idle_ms,
               RequestDeadlineMs(limits_, static_cast<int64_t>(length) + ResponseReader::kDroppedBodyLimit));
  uintptr_t socket = 0;
  error = TcpConnect(route.connect_host, route.connect_port, &socket);
  if (error == kAttemptCancelled) return kAttemptCancelled;
  if (error != 0) {
    *status = error;
    return kAttemptCannotConnect;
  }
  int result = ThroughSocks(socket, route, &error, status);
  if (error == 0 && result == kAttemptOk) {
    const std::string request =
        PostRequestText(route, length, proxy_.mode, proxy_.auth, proxy_.basic);
    error = SendAll(socket, request.data(), request.size());
    if (error == 0) error = SendAll(socket, body, length);
    // The answer's body is dropped, and read only so far.
    ResponseReader reader(nullptr, &progress_, -1, -1);
    ResponseReader::Step step = ResponseReader::kMore;
    while (error == 0 && step == ResponseReader::kMore) {
      const int64_t got = ReceiveWaiting(socket, reader.space(), reader.space_size(), &error);
      if (got < 0) break;
      step = reader.Received(static_cast<size_t>(got));
    }
    if (step == ResponseReader::kCancelled) error = kAttemptCancelled;
    if (step == ResponseReader::kBroken) error = reader.broken_status();
    if (error == 0) {
      *status = reader.status();
      result = *status >= 200 && *status <= 299 ? kAttemptOk : kAttemptStatusError;
      if (*status == kHttpProxyAuthRequired && headers) *headers = reader.proxy_headers();
    }
  }
  if (error == kAttemptCancelled) {
    result = kAttemptCancelled;
  } else if (error != 0 && result != kAttemptCannotConnect) {
    *status = error;
    // Every remaining transport error becomes kAttemptBroken.
    result = kAttemptBroken;
  }
  CloseSocket(socket);
  return result;
}

// Ends with StopWinsock, so the next socket request loads and starts the library again.
void Syncer::GetLocalHostIdentity(std::string* name, std::string* address) {
  // When the start fails both outputs stay untouched; the fallback texts are written only after a
  // successful start.
  if (InitWinsock() != 0) return;
  *name = "unknown";
  *address = "?.?.?.?";
  // gethostname is given 32767 bytes, so the last byte always stays as a terminator.
  std::vector<char> host(32767 + 1, '\0');
  if (sockets_->gethostname(host.data(), 32767) == 0) {
    const hostent* entry = sockets_->gethostbyname(host.data());
    if (entry && entry->h_addrtype == AF_INET && entry->h_addr_list && entry->h_addr_list[0]) {
      const auto* a = reinterpret_cast<const unsigned char*>(entry->h_addr_list[0]);
      char text[16];
      // Sixteen characters hold the longest dotted address plus its terminator.
      wsprintfA(text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
      *address = text;
      *name = entry->h_name ? entry->h_name : "";
    }
  }
  StopWinsock();
}

std::string Syncer::ResolveAddress(const std::string& host) {
  // An empty host returns empty without starting the library.
  if (host.empty() || InitWinsock() != 0) return std::string();
  std::string address;
  const hostent* entry = sockets_->gethostbyname(host.c_str());
  if (entry && entry->h_addrtype == AF_INET && entry->h_addr_list && entry->h_addr_list[0]) {
    const auto* a = reinterpret_cast<const unsigned char*>(entry->h_addr_list[0]);
    char text[16];
    wsprintfA(text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    // Left empty when the name does not resolve to an IPv4 address.
    address = text;
  }
  StopWinsock();
  return address;
}

}  // namespace vrq
