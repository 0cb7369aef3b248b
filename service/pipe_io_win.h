// Overlapped operations on an instance of the update service's pipe, each waited for within a
// time-out and, where asked, until the service stops. An operation that is given up is
// cancelled and its end awaited before it returns, so its buffer and OVERLAPPED may go.
// The operations of one instance are started and ended on one thread: CancelIo cancels only
// the calling thread's.
#pragma once

#include <windows.h>

#include "system/handles.h"

namespace vrq {

enum class PipeIoEnd {
  kDone,      // completed; `bytes` is its count
  kFailed,    // completed with `error` (ERROR_MORE_DATA: a message longer than the buffer)
  kTimedOut,  // cancelled after the time-out
  kStopped,   // cancelled because the stop event was set
};

struct PipeIoResult {
  PipeIoEnd end;
  DWORD bytes;
  DWORD error;
};

class PipeIo {
 public:
  PipeIo();
  PipeIo(const PipeIo&) = delete;
  PipeIo& operator=(const PipeIo&) = delete;
  bool ok() const { return static_cast<bool>(event_); }

  // Waits for a client to connect, until `stop_event` is set. A client that came before the
  // call is connected at once; one that came and went already fails with ERROR_NO_DATA.
  PipeIoResult Connect(HANDLE pipe, HANDLE stop_event);
  // `stop_event` may be null: then only the time-out ends the wait.
  PipeIoResult Read(HANDLE pipe, void* buffer, DWORD size, DWORD timeout_ms, HANDLE stop_event);
  PipeIoResult Write(HANDLE pipe, const void* data, DWORD size, DWORD timeout_ms);

 private:
  OVERLAPPED* Fresh();
  // The end of an operation whose start returned `started` (and left its error to read).
  PipeIoResult Await(HANDLE pipe, BOOL started, DWORD timeout_ms, HANDLE stop_event);

  ScopedHandle event_;
  OVERLAPPED overlapped_ = {};
};

}  // namespace vrq
