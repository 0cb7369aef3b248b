// The library engine: requests through the system's Internet library (WinInet), loaded by name
// when first needed, so that the program starts where Internet Explorer is not installed.
#include <algorithm>
#include <memory>
#include <string>

#include "network/connection_settings.h"
#include "network/http_protocol.h"
#include "network/library_waiter_win.h"
#include "network/read_size.h"
#include "network/syncer_libraries_win.h"
#include "network/transfer_limits.h"

namespace vrq {
namespace {

// A 3xx is the server's error, as with the socket engine: the library must not go on to a
// place the server names (another host, or a port on this machine).
constexpr DWORD kGetFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                            INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT;
constexpr DWORD kPostFlags = INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT;
constexpr DWORD kNoHandleForMode = ERROR_NOT_SUPPORTED;  // a mode without an Internet handle
// A library without InternetQueryDataAvailable fills each read before it returns: small reads
// keep the user's cancel within reach.
constexpr DWORD kBlindReadSize = 8 * 1024;

// The library's errors of a connection that broke off, as against one never made. Some
// versions (Wine's) pass the socket's own codes on for the same events.
bool IsBrokenConnection(DWORD error) {
  return error == ERROR_INTERNET_TIMEOUT || error == ERROR_INTERNET_CONNECTION_ABORTED ||
         error == ERROR_INTERNET_CONNECTION_RESET || error == WSAECONNABORTED ||
         error == WSAECONNRESET || error == WSAETIMEDOUT;
}

// The start of each call that waits for the server. Some versions (Wine's) report their own
// time-out as an aborted connection: a break that came after the whole idle time is taken for
// the time-out it is.
class Wait {
 public:
  explicit Wait(uint32_t idle_ms) : idle_ms_(idle_ms) {}
  void Begin() { since_ = GetTickCount(); }
  // The status of a broken connection: a time-out is not to be tried again at once.
  uint32_t BrokenStatus(DWORD error) const {
    if (error == ERROR_INTERNET_TIMEOUT) return error;
    constexpr DWORD kTickSlackMs = 100;  // the tick count's steps
    const bool idle_time_over = GetTickCount() - since_ + kTickSlackMs >= idle_ms_;
    return error == WSAETIMEDOUT || idle_time_over ? kStatusTimedOut : error;
  }

 private:
  uint32_t idle_ms_;
  DWORD since_ = GetTickCount();
};

// Closes the request and connection handles of one request.
struct RequestHandles {
  explicit RequestHandles(const Syncer::Library& api) : api(api) {}
  ~RequestHandles() {
    if (request) api.close(request);
    if (connection) api.close(connection);
  }
  const Syncer::Library& api;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
};

std::string UserAgentHeader() { return std::string("User-Agent: ") + kSyncerUserAgent; }

// The idle time for connecting, sending and receiving. A version that does not know an option
// keeps its own; the request's deadline and the user's cancel still end the wait.
void SetIdleTime(const Syncer::Library& api, HINTERNET handle, uint32_t idle_ms) {
  DWORD value = idle_ms;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT})
    api.set_option(handle, option, &value, sizeof value);
}

// Whether the system's settings may send a request through a proxy: one named, or one that a
// configuration script or detection may choose (the connection's flags, Internet Explorer 5
// and later). An older library tells only whether a proxy is named; one that cannot tell is
// taken to have one, as before.
bool SystemSettingsNameAProxy(const Syncer::Library& api) {
  if (!api.query_option) return true;
  INTERNET_PER_CONN_OPTIONA flags = {};
  flags.dwOption = INTERNET_PER_CONN_FLAGS;
  INTERNET_PER_CONN_OPTION_LISTA list = {};
  list.dwSize = sizeof list;
  list.dwOptionCount = 1;
  list.pOptions = &flags;
  DWORD size = sizeof list;
  if (api.query_option(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size))
    return (flags.Value.dwValue &
            (PROXY_TYPE_PROXY | PROXY_TYPE_AUTO_PROXY_URL | PROXY_TYPE_AUTO_DETECT)) != 0;
  size = 0;
  api.query_option(api.internet, INTERNET_OPTION_PROXY, nullptr, &size);
  if (size < sizeof(INTERNET_PROXY_INFO)) return true;
  std::unique_ptr<char[]> buffer(new char[size]);
  if (!api.query_option(api.internet, INTERNET_OPTION_PROXY, buffer.get(), &size)) return true;
  return reinterpret_cast<const INTERNET_PROXY_INFO*>(buffer.get())->dwAccessType !=
         INTERNET_OPEN_TYPE_DIRECT;
}

// The proxy's credentials go to the connection only when a proxy may ask for them: a server
// that asks for them of a direct request would otherwise get the user's password.
bool GiveProxyCredentials(const Syncer::Library& api, HINTERNET connection,
                          const ProxyState& proxy) {
  if (proxy.user.empty() || !api.through_proxy) return true;
  return api.set_option(connection, INTERNET_OPTION_PROXY_USERNAME,
                        const_cast<char*>(proxy.user.c_str()),
                        static_cast<DWORD>(proxy.user.size() + 1)) &&
         api.set_option(connection, INTERNET_OPTION_PROXY_PASSWORD,
                        const_cast<char*>(proxy.password.c_str()),
                        static_cast<DWORD>(proxy.password.size() + 1));
}

enum class Length { kNone, kGiven, kUnreadable };

// A Content-Length value as 64 bits (the library's number form has 32). One too long for 64 bits
// is given as the largest number: too large for any file.
bool ParseLength(const char* text, int64_t* length) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return false;
  constexpr int64_t kLargest = INT64_MAX;
  *length = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    *length = *length > (kLargest - 9) / 10 ? kLargest : *length * 10 + (*text - '0');
  while (*text == ' ' || *text == '\t') ++text;
  return *text == '\0';
}

// The text of the header `query` (HTTP_QUERY_*) at `*index`, which moves on to the next one.
// False when there is none (or it does not fit: no header this engine reads is that long).
bool QueryText(const Syncer::Library& api, HINTERNET request, DWORD query, DWORD* index,
               std::string* text) {
  char buffer[256];
  DWORD size = sizeof buffer - 1;
  if (!api.query_info(request, query, buffer, &size, index)) return false;
  text->assign(buffer, std::min<DWORD>(size, sizeof buffer - 1));
  return true;
}

// The response's Content-Length. Two different lengths are a lie the same server would tell
// again; the library itself reads by the first.
Length ReadContentLength(const Syncer::Library& api, HINTERNET request, int64_t* length) {
  DWORD index = 0;
  std::string text;
  if (!QueryText(api, request, HTTP_QUERY_CONTENT_LENGTH, &index, &text))
    return GetLastError() == ERROR_HTTP_HEADER_NOT_FOUND ? Length::kNone : Length::kUnreadable;
  if (!ParseLength(text.c_str(), length)) return Length::kUnreadable;
  int64_t other = 0;
  while (QueryText(api, request, HTTP_QUERY_CONTENT_LENGTH, &index, &text))
    if (!ParseLength(text.c_str(), &other) || other != *length) return Length::kUnreadable;
  return Length::kGiven;
}

// A transfer coding is framing the update servers never use; the socket engine refuses it too.
bool HasTransferCoding(const Syncer::Library& api, HINTERNET request) {
  DWORD index = 0;
  std::string coding;
  if (!QueryText(api, request, HTTP_QUERY_TRANSFER_ENCODING, &index, &coding)) return false;
  for (char& c : coding) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return coding != "identity";
}

}  // namespace

uint32_t Syncer::InitWininet() {
  Library& api = *library_;
  if (api.module && api.internet) return 0;
  if (!api.module) {
    HMODULE module = LoadLibraryA("wininet.dll");
    if (!module) return GetLastError();
    const bool found =
        LookUp(module, "InternetOpenA", &api.open) &&
        LookUp(module, "InternetCloseHandle", &api.close) &&
        LookUp(module, "InternetConnectA", &api.connect) &&
        LookUp(module, "InternetReadFile", &api.read) &&
        LookUp(module, "InternetSetOptionA", &api.set_option) &&
        LookUp(module, "HttpOpenRequestA", &api.open_request) &&
        LookUp(module, "HttpAddRequestHeadersA", &api.add_headers) &&
        LookUp(module, "HttpSendRequestA", &api.send_request) &&
        LookUp(module, "HttpQueryInfoA", &api.query_info);
    if (!found) {
      // Never half loaded: the next request tries the whole again.
      const uint32_t error = GetLastError();
      FreeLibrary(module);
      api = Library();
      return error != 0 ? error : ERROR_PROC_NOT_FOUND;
    }
    // Not in every version: each has a way round its absence.
    LookUp(module, "InternetQueryDataAvailable", &api.query_available);
    LookUp(module, "InternetQueryOptionA", &api.query_option);
    api.module = module;
  }
  if (proxy_.mode == kConnectionSystemSettings) {
    api.internet = api.open("", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  } else if (proxy_.mode == kConnectionHttpProxy) {
    const std::string proxy = proxy_.host + ":" + std::to_string(proxy_.port);
    api.internet = api.open("", INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), nullptr, 0);
  } else {
    SetLastError(kNoHandleForMode);
  }
  if (!api.internet) {
    const uint32_t error = GetLastError();
    return error != 0 ? error : kNoHandleForMode;
  }
  api.through_proxy = proxy_.mode == kConnectionHttpProxy || SystemSettingsNameAProxy(api);
  return 0;
}

void Syncer::CloseWininet() {
  Library& api = *library_;
  if (api.internet) api.close(api.internet);
  if (api.module) FreeLibrary(api.module);
  api = Library();
}

int Syncer::HttpGetWininet(const std::string& url, ByteStream* stream, int64_t expected_size,
                           int64_t size_limit, uint32_t* status) {
  *status = 0;
  const DWORD began = GetTickCount();
  const uint32_t started = InitWininet();
  if (started != 0) {
    *status = started;
    Log(lvl::min, cat::package, "ERROR:HttpGetWininet, InitWininet() returned 0x%08X", started);
    return kAttemptStartFailed;
  }
  const Library& api = *library_;
  const HttpUrlParts parts = SplitHttpUrl(url);
  current_host_ = HostPartName(parts.host_part);
  current_port_ = HostPartPort(parts.host_part);
  current_target_ = parts.path;

  // The most bytes the body may have, and the time the whole request may take.
  const int64_t allowed = expected_size != -1 ? expected_size : size_limit;
  const DWORD deadline_ms = RequestDeadlineMs(limits_, allowed);
  const auto past_deadline = [&] { return GetTickCount() - began > deadline_ms; };

  RequestHandles handles(api);
  Wait wait(limits_.idle_ms);
  bool size_known = false;
  int result = kAttemptOk;
  bool failed = false;
  DWORD failure = 0;  // the library's error, when a call failed
  const auto fail = [&](DWORD error) {
    failed = true;
    failure = error;
  };
  // Ends the attempt as broken, with what this engine found wrong.
  const auto broken = [&](uint32_t why) {
    result = kAttemptBroken;
    *status = why;
    Log(lvl::min, cat::package, "ERROR:HttpGetWininet, the response ended the request (%u)",
        static_cast<unsigned>(why));
  };
  // Each second the server keeps the request waiting: the user may cancel, the deadline may
  // pass.
  LibraryWaiter waiter(api, [&] {
    if (!Report(kProgressBlock, 0)) {
      result = kAttemptCancelled;
      return false;
    }
    if (!past_deadline()) return true;
    broken(kStatusTimedOut);
    return false;
  });
  do {
    wait.Begin();
    handles.connection =
        api.connect(api.internet, current_host_.c_str(), static_cast<INTERNET_PORT>(current_port_),
                    nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!handles.connection) { fail(GetLastError()); break; }
    SetIdleTime(api, handles.connection, limits_.idle_ms);
    if (!GiveProxyCredentials(api, handles.connection, proxy_)) { fail(GetLastError()); break; }
    if (expected_size != -1) {
      size_known = true;
      if (!Report(kProgressFileTotal, expected_size)) { result = kAttemptCancelled; break; }
    }
    handles.request = api.open_request(handles.connection, "GET", parts.path.c_str(), nullptr,
                                       nullptr, nullptr, kGetFlags, 0);
    if (!handles.request) { fail(GetLastError()); break; }
    SetIdleTime(api, handles.request, limits_.idle_ms);
    const std::string agent = UserAgentHeader();
    if (!api.add_headers(handles.request, agent.c_str(), static_cast<DWORD>(agent.size()),
                         HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE)) {
      fail(GetLastError());
      break;
    }
    wait.Begin();
    const LibraryWaiter::Result sent = waiter.Send(handles.request, std::string(), nullptr, 0);
    if (sent.given_up) break;
    if (!sent.ok) { fail(sent.error); break; }
    DWORD code = 0, size = sizeof code;
    if (!api.query_info(handles.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code,
                        &size, nullptr)) {
      fail(GetLastError());
      break;
    }
    *status = code;
    // Closed without a byte of answer: the connection broke off.
    if (code == 0) { broken(kStatusCutShort); break; }
    if (code < 200 || code > 299) { result = kAttemptStatusError; break; }
    // The library takes an answer without a status line (HTTP/0.9, or anything at all) for a
    // "200 OK" without headers, and gives no way to tell the two apart.
    if (HasTransferCoding(api, handles.request)) {
      broken(kStatusBadResponse);
      break;
    }

    int64_t length = -1;
    const Length given = ReadContentLength(api, handles.request, &length);
    if (given == Length::kUnreadable) { broken(kStatusBadResponse); break; }
    if (given == Length::kGiven) {
      // Announced too much: refused before a byte is read.
      if (length > allowed) { broken(kStatusTooLarge); break; }
      if (expected_size != -1 && length < expected_size) { broken(kStatusBadResponse); break; }
      size_known = true;
      if (!Report(kProgressFileTotal, length)) { result = kAttemptCancelled; break; }
    }
    // The body ends with the connection, unless its length is known.
    const int64_t whole = given == Length::kGiven ? length : expected_size;

    // On a slow line each read takes what has arrived, so that the display moves after every
    // few bytes; on a fast one reads grow to whole blocks (see ReadSize).
    const bool told = api.query_available != nullptr;
    ReadSize read_size(static_cast<uint32_t>(kBodyBlockSize));
    int64_t received = 0;
    for (;;) {
      // The body ends at its announced length: some versions of the library hand over what
      // the server sent after it. (Without one, bytes past the expected size are refused.)
      const bool announced = given == Length::kGiven;
      if (announced && received >= length) break;
      const bool asks = told && read_size.TakesWhatArrived();
      DWORD wanted = asks ? static_cast<DWORD>(kBodyBlockSize)
                          : told ? read_size.size() : kBlindReadSize;
      const DWORD step_began = GetTickCount();
      if (asks) {
        DWORD available = 0;
        wait.Begin();
        const LibraryWaiter::Result asked = waiter.QueryAvailable(handles.request, &available);
        if (asked.given_up) break;
        if (!asked.ok) { fail(asked.error); break; }
        wanted = std::max<DWORD>(1, std::min(available, wanted));
      }
      if (announced) wanted = static_cast<DWORD>(std::min<int64_t>(wanted, length - received));
      DWORD got = 0;
      wait.Begin();
      const LibraryWaiter::Result read = waiter.Read(handles.request, wanted, &got);
      if (read.given_up) break;
      if (!read.ok) { fail(read.error); break; }
      if (got == 0) break;
      read_size.Took(got, GetTickCount() - step_began);
      if (received + got > allowed) { broken(kStatusTooLarge); break; }
      size_t written = 0;
      if (!stream->Write(waiter.data(), got, &written) || written != got) {
        *status = stream->error() != 0 ? stream->error() : ERROR_DISK_FULL;
        result = kAttemptLocalFailure;
        Log(lvl::min, cat::package, "ERROR:HttpGetWininet, catch returned 0x%08X", *status);
        break;
      }
      received += got;
      if (!Report(kProgressBlock, got) || (size_known && !Report(kProgressFileReceived, received))) {
        result = kAttemptCancelled;
        break;
      }
      if (past_deadline()) { broken(kStatusTimedOut); break; }
    }
    if (!failed && result == kAttemptOk && whole != -1 && received < whole) broken(kStatusCutShort);
  } while (false);
  if (failed) {
    *status = failure;
    result = IsBrokenConnection(failure) ? kAttemptBroken : kAttemptCannotConnect;
    if (result == kAttemptBroken) *status = wait.BrokenStatus(failure);
    Log(lvl::min, cat::package, "ERROR:HttpGetWininet, catch returned 0x%08X", static_cast<unsigned>(failure));
  }
  if (size_known) Report(kProgressRequestEnd, 0);
  return result;
}

int Syncer::HttpPostWininet(const std::string& url, const char* body, size_t length,
                            uint32_t* status) {
  *status = 0;
  const DWORD began = GetTickCount();
  const uint32_t started = InitWininet();
  if (started != 0) {
    *status = started;
    return kAttemptStartFailed;
  }
  const Library& api = *library_;
  const HttpUrlParts parts = SplitHttpUrl(url);
  current_host_ = HostPartName(parts.host_part);
  current_port_ = HostPartPort(parts.host_part);
  current_target_ = parts.path;

  const DWORD deadline_ms = RequestDeadlineMs(limits_, static_cast<int64_t>(length));
  RequestHandles handles(api);
  Wait wait(limits_.idle_ms);
  int stopped = kAttemptOk;  // what ended a wait early
  LibraryWaiter waiter(api, [&] {
    if (!Report(kProgressBlock, 0)) {
      stopped = kAttemptCancelled;
      return false;
    }
    if (GetTickCount() - began <= deadline_ms) return true;
    stopped = kAttemptBroken;
    return false;
  });
  do {
    wait.Begin();
    handles.connection =
        api.connect(api.internet, current_host_.c_str(), static_cast<INTERNET_PORT>(current_port_),
                    nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!handles.connection) break;
    SetIdleTime(api, handles.connection, limits_.idle_ms);
    if (!GiveProxyCredentials(api, handles.connection, proxy_)) break;
    handles.request = api.open_request(handles.connection, "POST", parts.path.c_str(), nullptr,
                                       nullptr, nullptr, kPostFlags, 0);
    if (!handles.request) break;
    SetIdleTime(api, handles.request, limits_.idle_ms);
    const std::string agent = UserAgentHeader();
    // No CR LF after the length: the library ends the header block itself.
    const std::string extra = std::string("Content-Type: ") + kStatsContentType +
                              "\r\nContent-Length: " + std::to_string(length);
    if (!api.add_headers(handles.request, agent.c_str(), static_cast<DWORD>(agent.size()),
                         HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE))
      break;
    wait.Begin();
    const LibraryWaiter::Result sent = waiter.Send(handles.request, extra, body, length);
    if (sent.given_up) {
      *status = stopped == kAttemptBroken ? kStatusTimedOut : 0;
      return stopped;
    }
    if (!sent.ok) {
      SetLastError(sent.error);
      break;
    }
    DWORD code = 0, size = sizeof code;
    if (!api.query_info(handles.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code,
                        &size, nullptr))
      break;
    *status = code;
    if (code == 0) {
      *status = kStatusCutShort;
      return kAttemptBroken;
    }
    return code >= 200 && code <= 299 ? kAttemptOk : kAttemptStatusError;
  } while (false);
  const DWORD error = GetLastError();
  *status = error;
  if (error == ERROR_INTERNET_CANNOT_CONNECT) return kAttemptCannotConnect;
  *status = IsBrokenConnection(error) ? wait.BrokenStatus(error) : error;
  return kAttemptBroken;
}

}  // namespace vrq
