#include "service/pipe_io_win.h"

#include "service/nt_functions_win.h"

namespace vrq {

PipeIo::PipeIo() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

OVERLAPPED* PipeIo::Fresh() {
  ResetEvent(event_.get());
  overlapped_ = OVERLAPPED();
  overlapped_.hEvent = event_.get();
  return &overlapped_;
}

PipeIoResult PipeIo::Connect(HANDLE pipe, HANDLE stop_event) {
  const BOOL connected = Nt().ConnectNamedPipe(pipe, Fresh());
  if (!connected && GetLastError() == ERROR_PIPE_CONNECTED) return {PipeIoEnd::kDone, 0, 0};
  return Await(pipe, connected, INFINITE, stop_event);
}

PipeIoResult PipeIo::Read(HANDLE pipe, void* buffer, DWORD size, DWORD timeout_ms,
                          HANDLE stop_event) {
  return Await(pipe, ReadFile(pipe, buffer, size, nullptr, Fresh()), timeout_ms, stop_event);
}

PipeIoResult PipeIo::Write(HANDLE pipe, const void* data, DWORD size, DWORD timeout_ms) {
  return Await(pipe, WriteFile(pipe, data, size, nullptr, Fresh()), timeout_ms, nullptr);
}

PipeIoResult PipeIo::Await(HANDLE pipe, BOOL started, DWORD timeout_ms, HANDLE stop_event) {
  const NtFunctions& nt = Nt();
  DWORD bytes = 0;
  if (!started) {
    const DWORD error = GetLastError();
    // A read that ends at once with ERROR_MORE_DATA has still read: its count comes from the
    // result (Wine reports 0 bytes at the call).
    if (error == ERROR_MORE_DATA) {
      nt.GetOverlappedResult(pipe, &overlapped_, &bytes, FALSE);
      return {PipeIoEnd::kFailed, bytes, ERROR_MORE_DATA};
    }
    if (error != ERROR_IO_PENDING) return {PipeIoEnd::kFailed, 0, error};
    const HANDLE waits[] = {event_.get(), stop_event};
    const DWORD waited = WaitForMultipleObjects(stop_event ? 2 : 1, waits, FALSE, timeout_ms);
    if (waited != WAIT_OBJECT_0) {
      nt.CancelIo(pipe);
      // The operation may have ended meanwhile; either way it has ended once this returns.
      if (nt.GetOverlappedResult(pipe, &overlapped_, &bytes, TRUE))
        return {PipeIoEnd::kDone, bytes, 0};
      return {waited == WAIT_TIMEOUT ? PipeIoEnd::kTimedOut : PipeIoEnd::kStopped, 0,
              GetLastError()};
    }
  }
  if (nt.GetOverlappedResult(pipe, &overlapped_, &bytes, TRUE)) return {PipeIoEnd::kDone, bytes, 0};
  const DWORD error = GetLastError();
  return {PipeIoEnd::kFailed, bytes, error};
}

}  // namespace vrq
