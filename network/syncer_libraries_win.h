// The two system libraries behind the transport, both loaded by name at run time: Windows
// Sockets 1.1 ("wsock32.dll", absent from a Windows 95 without networking) and WinInet
// ("wininet.dll", which comes with Internet Explorer). Only the transport's own files see these.
#pragma once

#include <windows.h>
#include <winsock.h>
#include <wininet.h>

#include "network/syncer.h"

namespace vrq {

struct Syncer::Sockets {
  HMODULE module = nullptr;
  bool started = false;  // WSAStartup succeeded and WSACleanup is owed
  decltype(&::WSAStartup) startup = nullptr;
  decltype(&::WSACleanup) cleanup = nullptr;
  decltype(&::WSAGetLastError) last_error = nullptr;
  decltype(&::socket) socket = nullptr;
  decltype(&::bind) bind = nullptr;
  decltype(&::connect) connect = nullptr;
  decltype(&::getsockopt) getsockopt = nullptr;
  decltype(&::closesocket) closesocket = nullptr;
  decltype(&::shutdown) shutdown = nullptr;
  decltype(&::send) send = nullptr;
  decltype(&::recv) recv = nullptr;
  decltype(&::select) select = nullptr;
  decltype(&::ioctlsocket) ioctlsocket = nullptr;
  decltype(&::gethostbyname) gethostbyname = nullptr;
  decltype(&::gethostname) gethostname = nullptr;
  decltype(&::inet_addr) inet_addr = nullptr;
  decltype(&::htons) htons = nullptr;
};

struct Syncer::Library {
  HMODULE module = nullptr;
  HINTERNET internet = nullptr;
  decltype(&::InternetOpenA) open = nullptr;
  decltype(&::InternetCloseHandle) close = nullptr;
  decltype(&::InternetConnectA) connect = nullptr;
  decltype(&::InternetReadFile) read = nullptr;
  decltype(&::InternetSetOptionA) set_option = nullptr;
  decltype(&::HttpOpenRequestA) open_request = nullptr;
  decltype(&::HttpAddRequestHeadersA) add_headers = nullptr;
  decltype(&::HttpSendRequestA) send_request = nullptr;
  decltype(&::HttpQueryInfoA) query_info = nullptr;
  // Missing from some versions (null then).
  decltype(&::InternetQueryDataAvailable) query_available = nullptr;
  decltype(&::InternetQueryOptionA) query_option = nullptr;
  // The settings of `internet` may send a request through an HTTP proxy.
  bool through_proxy = false;
};

// Looks up `name` in `module` into `entry`; false when it is missing.
template <typename Function>
bool LookUp(HMODULE module, const char* name, Function* entry) {
  *entry = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *entry != nullptr;
}

}  // namespace vrq
