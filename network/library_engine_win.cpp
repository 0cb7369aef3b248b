// The library engine: requests through the system's Internet library (WinInet), loaded by name
// when first needed, so that the program starts where Internet Explorer is not installed.
#include <memory>
#include <string>

#include "network/connection_settings.h"
#include "network/http_protocol.h"
#include "network/syncer_libraries_win.h"

namespace vrq {
namespace {

constexpr DWORD kGetFlags =
    INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE;
constexpr DWORD kPostFlags = INTERNET_FLAG_KEEP_CONNECTION;
constexpr DWORD kNoHandleForMode = ERROR_NOT_SUPPORTED;  // a mode without an Internet handle

// The library's errors of a connection that broke off, as against one never made. Some
// versions (Wine's) pass the socket's own codes on for the same events.
bool IsBrokenConnection(DWORD error) {
  return error == ERROR_INTERNET_TIMEOUT || error == ERROR_INTERNET_CONNECTION_ABORTED ||
         error == ERROR_INTERNET_CONNECTION_RESET || error == WSAECONNABORTED ||
         error == WSAECONNRESET || error == WSAETIMEDOUT;
}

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

  RequestHandles handles(api);
  bool size_known = false;
  int result = kAttemptOk;
  bool failed = false;
  do {
    handles.connection =
        api.connect(api.internet, current_host_.c_str(), static_cast<INTERNET_PORT>(current_port_),
                    nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!handles.connection) { failed = true; break; }
    if (!proxy_.user.empty() &&
        (!api.set_option(handles.connection, INTERNET_OPTION_PROXY_USERNAME,
                         const_cast<char*>(proxy_.user.c_str()),
                         static_cast<DWORD>(proxy_.user.size() + 1)) ||
         !api.set_option(handles.connection, INTERNET_OPTION_PROXY_PASSWORD,
                         const_cast<char*>(proxy_.password.c_str()),
                         static_cast<DWORD>(proxy_.password.size() + 1)))) {
      failed = true;
      break;
    }
    if (expected_size != -1) {
      size_known = true;
      if (!Report(kProgressFileTotal, expected_size)) { result = kAttemptCancelled; break; }
    }
    handles.request = api.open_request(handles.connection, "GET", parts.path.c_str(), nullptr,
                                       nullptr, nullptr, kGetFlags, 0);
    if (!handles.request) { failed = true; break; }
    const std::string agent = UserAgentHeader();
    if (!api.add_headers(handles.request, agent.c_str(), static_cast<DWORD>(agent.size()),
                         HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE) ||
        !api.send_request(handles.request, nullptr, 0, nullptr, 0)) {
      failed = true;
      break;
    }
    DWORD code = 0, size = sizeof code;
    if (!api.query_info(handles.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code,
                        &size, nullptr)) {
      failed = true;
      break;
    }
    *status = code;
    if (code < 200 || code > 299) { result = kAttemptStatusError; break; }
    DWORD length = 0;
    size = sizeof length;
    if (api.query_info(handles.request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length,
                       &size, nullptr)) {
      size_known = true;
      if (!Report(kProgressFileTotal, length)) { result = kAttemptCancelled; break; }
    }
    std::unique_ptr<char[]> block(new char[kBodyBlockSize]);
    int64_t received = 0;
    for (;;) {
      DWORD got = 0;
      if (!api.read(handles.request, block.get(), kBodyBlockSize, &got)) { failed = true; break; }
      if (got == 0) break;
      size_t written = 0;
      if (!stream->Write(block.get(), got, &written) || written != got) {
        auto* file = dynamic_cast<FileStream*>(stream);
        *status = file && file->error() != 0 ? file->error() : ERROR_DISK_FULL;
        result = kAttemptLocalFailure;
        Log(lvl::min, cat::package, "ERROR:HttpGetWininet, catch returned 0x%08X", *status);
        break;
      }
      received += got;
      if (!Report(kProgressBlock, got) || (size_known && !Report(kProgressFileReceived, received))) {
        result = kAttemptCancelled;
        break;
      }
    }
  } while (false);
  if (failed) {
    const uint32_t error = GetLastError();
    *status = error;
    result = IsBrokenConnection(error) ? kAttemptBroken : kAttemptCannotConnect;
    Log(lvl::min, cat::package, "ERROR:HttpGetWininet, catch returned 0x%08X", error);
  }
  if (size_known) Report(kProgressRequestEnd, 0);
  return result;
}

int Syncer::HttpPostWininet(const std::string& url, const char* body, size_t length,
                            uint32_t* status) {
  *status = 0;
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

  RequestHandles handles(api);
  do {
    handles.connection =
        api.connect(api.internet, current_host_.c_str(), static_cast<INTERNET_PORT>(current_port_),
                    nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!handles.connection) break;
    if (!proxy_.user.empty() &&
        (!api.set_option(handles.connection, INTERNET_OPTION_PROXY_USERNAME,
                         const_cast<char*>(proxy_.user.c_str()),
                         static_cast<DWORD>(proxy_.user.size() + 1)) ||
         !api.set_option(handles.connection, INTERNET_OPTION_PROXY_PASSWORD,
                         const_cast<char*>(proxy_.password.c_str()),
                         static_cast<DWORD>(proxy_.password.size() + 1))))
      break;
    handles.request = api.open_request(handles.connection, "POST", parts.path.c_str(), nullptr,
                                       nullptr, nullptr, kPostFlags, 0);
    if (!handles.request) break;
    const std::string agent = UserAgentHeader();
    // No CR LF after the length: the library ends the header block itself.
    const std::string extra = std::string("Content-Type: ") + kStatsContentType +
                              "\r\nContent-Length: " + std::to_string(length);
    if (!api.add_headers(handles.request, agent.c_str(), static_cast<DWORD>(agent.size()),
                         HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE) ||
        !api.send_request(handles.request, extra.c_str(), static_cast<DWORD>(extra.size()),
                          const_cast<char*>(body), static_cast<DWORD>(length)))
      break;
    DWORD code = 0, size = sizeof code;
    if (!api.query_info(handles.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code,
                        &size, nullptr))
      break;
    *status = code;
    return code >= 200 && code <= 299 ? kAttemptOk : kAttemptStatusError;
  } while (false);
  const DWORD error = GetLastError();
  *status = error;
  return error == ERROR_INTERNET_CANNOT_CONNECT ? kAttemptCannotConnect : kAttemptBroken;
}

}  // namespace vrq
