// The transport: brings one file from an "http://" URL (socket engine or the system's Internet
// library), a "file://" URL or a path to a local path, posts the statistics report, and keeps
// the last server, status and the transfer counters for the message variables and the summary.
// Windows only (network/*_win.cpp); the protocol pieces it speaks are portable
// (network/http_protocol.h, network/http_response.h, network/proxy_state.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_stream.h"
#include "base/languages.h"
#include "config/setup_log.h"
#include "network/file_transport.h"
#include "network/http_protocol.h"
#include "network/proxy_state.h"
#include "network/request_clock.h"
#include "network/transfer_limits.h"
#include "network/transfer_progress.h"

namespace vrq {

struct SocketRoute;

class Syncer : public FileTransport {
 public:
  // Mode 1 when "wininet.dll" is on the search path, else -1. `log` may be null (a transport
  // that only learns the host identity); it must outlive the transport.
  Syncer(ProgressCallback progress, SetupLog* log);
  ~Syncer() override;
  Syncer(const Syncer&) = delete;
  Syncer& operator=(const Syncer&) = delete;

  // Mode 0 only until a proxy has demanded authentication, mode 1 only with the library.
  bool SupportsMode(int mode) const;
  void SetProxy(int mode, const char* host, int port);
  void SetProxyCredentials(const char* user, const char* password);
  // Each out argument may be null.
  void GetProxy(int* mode, std::string* host, int* port) const;
  void GetProxyCredentials(std::string* user, std::string* password) const;

  // What the downloader calls: "http://" (case-sensitive) goes to GetInetFile, anything else is
  // copied; counts the file, its size and the time when it arrived.
  using FileTransport::GetFile;
  uint32_t GetFile(const std::string& destination, const std::string& source,
                   int64_t expected_size, int64_t size_limit) override;
  // Up to five attempts into the transfer file (made for this fetch under a name of its own in
  // the transfer folder, held against other writers, removed on every way out), copied onto the
  // destination when complete; 0, a setup error code (0x20000004-6) or a Win32 code.
  // `size_limit` holds a file of unknown size (`expected_size` -1).
  uint32_t GetInetFile(const std::string& destination, const std::string& url,
                       int64_t expected_size, int64_t size_limit = kListSizeLimit);
  // The source without a leading "file://" and with "\" for "/", copied over the destination.
  uint32_t compatCopyFile(const std::string& destination, const std::string& source,
                          int64_t expected_size);
  // Posts the report (Content-Type "irxu4/stats"); `status` gets the HTTP status of a finished
  // post, else 0.
  uint32_t SendStats(const std::string& url, const char* body, size_t length, uint32_t* status);

  // Single attempts (results kAttempt*). `headers` gets the lowercased header text of a 407.
  // A GET takes exactly `expected_size` bytes when that is not -1, else at most `size_limit`.
  int HttpGetWinsock(const std::string& url, ByteStream* stream, int64_t expected_size,
                     int64_t size_limit, uint32_t* status, std::string* headers);
  int HttpPostWinsock(const std::string& url, const char* body, size_t length, uint32_t* status,
                      std::string* headers);
  int HttpGetWininet(const std::string& url, ByteStream* stream, int64_t expected_size,
                     int64_t size_limit, uint32_t* status);
  int HttpPostWininet(const std::string& url, const char* body, size_t length, uint32_t* status);

  // The local host's official name and first IPv4 address ("unknown" and "?.?.?.?" when the
  // lookup fails); both untouched when the socket library cannot be started.
  void GetLocalHostIdentity(std::string* name, std::string* address);
  // The first IPv4 address of a host name, "a.b.c.d"; empty when it does not resolve or the
  // socket library cannot be started.
  std::string ResolveAddress(const std::string& host);

  // The folder of the transfer file "dld1.tmp" (or "dld1.tmp.N" when that name is taken): the
  // one the path variable "%TEMP%" names.
  void set_transfer_folder(const std::string& folder) { transfer_folder_ = folder; }
  const std::string& transfer_folder() const { return transfer_folder_; }
  std::string TransferFilePath() const;
  // The wait after a broken connection before the next attempt (5 seconds).
  void set_retry_pause_ms(uint32_t milliseconds) { retry_pause_ms_ = milliseconds; }
  // The time-outs of every request (tests lower them).
  void set_limits(const TransferLimits& limits) { limits_ = limits; }
  const TransferLimits& limits() const { return limits_; }
  // The language of the status texts.
  void set_language(LangId language) { language_ = language; }

  uint32_t last_status() const { return last_status_; }
  const std::string& current_host() const { return current_host_; }
  int current_port() const { return current_port_; }
  const std::string& current_target() const { return current_target_; }
  int32_t files() const { return files_; }
  int32_t bytes() const { return bytes_; }
  int32_t milliseconds() const { return milliseconds_; }
  bool proxy_auth_demanded() const { return proxy_auth_demanded_; }
  int mode() const { return proxy_.mode; }
  int authentication() const { return proxy_.auth; }

 // The loaded system libraries; defined where the engines are (syncer_libraries_win.h).
  struct Sockets;
  struct Library;

 private:

  // 0 or the error that keeps the socket library from starting.
  uint32_t InitWinsock();
  void StopWinsock();
  uint32_t InitWininet();
  void CloseWininet();

  // A status text: the string, then " " + `suffix` when there is one; false on cancel.
  bool StatusText(int string_id, const std::string& suffix);
  bool Report(int code, int64_t value);
  // After a status error: notes a 407 and says whether another attempt may follow.
  bool RetryAfterStatus(uint32_t status, const std::string& headers);
  void Log(int level, int category, const char* format, ...) VRQ_PRINTF_FORMAT(4, 5);
  // The socket engine's steps; each returns 0 or an error code (kAttemptCancelled on cancel).
  uint32_t TcpConnect(const std::string& host, int port, uintptr_t* socket);
  // Waits for a non-blocking connect as WaitSocket waits: 0 when connected, else its error.
  uint32_t WaitConnected(uintptr_t socket);
  uint32_t SocksConnect(uintptr_t socket, const std::string& host_part, const std::string& user_id,
                        uint32_t* status);
  // The SOCKS handshake when the route goes through a SOCKS proxy: kAttemptOk, or the attempt's
  // outcome with its status; a transport failure lands in `error`.
  int ThroughSocks(uintptr_t socket, const SocketRoute& route, uint32_t* error,
                   uint32_t* status);
  // Waits until the socket can be read (or written), asking the user at least once a second:
  // 0, kStatusTimedOut past the idle time or the request's deadline (clock_), 1223 when
  // cancelled, else the socket error.
  uint32_t WaitSocket(uintptr_t socket, bool for_write);
  uint32_t SendAll(uintptr_t socket, const char* data, size_t size);
  // Bytes received into `buffer` (0 when the peer closed), waiting within the request's
  // bounds; -1 with `error` set (1223 when cancelled, kStatusTimedOut).
  int64_t ReceiveWaiting(uintptr_t socket, char* buffer, size_t size, uint32_t* error);
  void CloseSocket(uintptr_t socket);

  uint32_t last_status_ = 0;
  std::string current_host_;
  int current_port_ = 0;
  std::string current_target_;
  int32_t files_ = 0;
  int32_t bytes_ = 0;
  int32_t milliseconds_ = 0;
  bool proxy_auth_demanded_ = false;
  ProxyState proxy_;
  ProgressCallback progress_;
  SetupLog* log_;
  std::string transfer_folder_;
  uint32_t retry_pause_ms_ = 5000;
  TransferLimits limits_;
  RequestClock clock_;  // the socket engine's current request
  LangId language_ = kLangEnglish;
  std::unique_ptr<Sockets> sockets_;
  std::unique_ptr<Library> library_;
};

}  // namespace vrq
