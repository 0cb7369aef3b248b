/*
 * Opens a client's end of the update service's pipe, retrying until a 20 s deadline, then sets
 * message read mode so that each read returns one whole reply.
 */
#include "tests/win/update_service_pipe.h"

#include "service/pipe_request.h"
#include "service/pipe_security_win.h"

namespace vrq {
namespace test {

ScopedHandle OpenUpdateServicePipe(DWORD* error) {
  const DWORD deadline = GetTickCount() + 20000;
  for (;;) {
    ScopedHandle pipe(CreateFileA(kUpdateServicePipeName, kPipeClientRights, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (pipe) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return pipe;
      *error = GetLastError();
      return ScopedHandle();
    }
    *error = GetLastError();
    // The unsigned difference, cast to LONG, stays correct when the tick count wraps.
    const LONG left = static_cast<LONG>(deadline - GetTickCount());
    if (left <= 0) return ScopedHandle();
    // A missing pipe is retried every 20 ms only while over 18 s remain; other errors return at
    // once.
    if (*error == ERROR_PIPE_BUSY)
      WaitNamedPipeA(kUpdateServicePipeName, static_cast<DWORD>(left));
    else if (*error == ERROR_FILE_NOT_FOUND && left > 18000)
      Sleep(20);
    else
      return ScopedHandle();
  }
}

}  // namespace test
}  // namespace vrq
