// The library engine's calls that wait for the server (sending a request and reading its
// answer), run on a thread of their own: the library's calls block, and in between the caller's
// thread asks the user and watches the request's deadline, as the socket engine does between
// its waits. A call the caller gives up on is left behind to end by itself (the closed handles
// end it, the library's idle time at the latest); until then it keeps its own hold on the
// library and on every buffer it uses.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

#include "network/syncer_libraries_win.h"

namespace vrq {

class LibraryWaiter {
 public:
  // `between` runs after each second of waiting and returns false to give up the call.
  LibraryWaiter(const Syncer::Library& api, std::function<bool()> between);
  ~LibraryWaiter();
  LibraryWaiter(const LibraryWaiter&) = delete;
  LibraryWaiter& operator=(const LibraryWaiter&) = delete;

  // What became of a call: it returned (`ok` and `error` say how), or it was given up and
  // nothing of it may be used again.
  struct Result {
    bool given_up = false;
    BOOL ok = FALSE;
    DWORD error = 0;
  };
  // HttpSendRequestA with the extra headers and the body (copied: a call given up may still
  // send it).
  Result Send(HINTERNET request, const std::string& headers, const char* body, size_t length);
  // InternetQueryDataAvailable (the library must have it).
  Result QueryAvailable(HINTERNET request, DWORD* available);
  // InternetReadFile of at most `size` bytes (at most kBodyBlockSize) into data().
  Result Read(HINTERNET request, DWORD size, DWORD* got);
  const char* data() const;

 private:
  struct Job;
  static DWORD WINAPI Work(void* job);
  static void Release(Job* job);
  Result Run();

  Job* job_ = nullptr;
  bool threaded_ = false;  // without a thread the calls run here, unparted
  std::function<bool()> between_;
};

}  // namespace vrq
