#include "service/update_service_win.h"

#include <windows.h>

#include <string>
#include <vector>

#include "service/nt_functions_win.h"
#include "service/pipe_instances_win.h"
#include "service/pipe_io_win.h"
#include "service/pipe_request.h"
#include "service/pipe_security_win.h"
#include "service/run_request_win.h"
#include "service/update_service_limits.h"

namespace vrq {
namespace {

struct ServiceState {
  HANDLE stop_event = nullptr;
  HANDLE pipe_thread = nullptr;
  volatile LONG stopping = 0;
  PipeSecurity security;
  bool secured = false;
  PipeInstances instances;
  // Requests under way, and an event set while there are none.
  volatile LONG requests = 0;
  HANDLE no_requests = nullptr;
};
ServiceState g_service;

void RequestStarted() {
  if (InterlockedIncrement(&g_service.requests) == 1) ResetEvent(g_service.no_requests);
}

void RequestEnded() {
  if (InterlockedDecrement(&g_service.requests) == 0) SetEvent(g_service.no_requests);
}

// One client's connection: its request read, run and answered. A client that sends nothing
// complete in time, a message longer than a request (ERROR_MORE_DATA) or an empty one, or a
// stop before the request is whole, gets no reply.
void Serve(HANDLE pipe) {
  PipeIo io;
  if (!io.ok()) return;
  std::vector<char> buffer(kPipeBufferBytes, '\0');
  const PipeIoResult read = io.Read(pipe, buffer.data(), kPipeRequestMaxBytes,
                                    kRequestReadTimeoutMs, g_service.stop_event);
  if (read.end != PipeIoEnd::kDone || read.bytes == 0) return;
  const RequestOutcome outcome = RunRequest(ParsePipeRequest(buffer.data()), g_service.stop_event);
  const std::string reply = FormatPipeReply(outcome.result, outcome.value);
  // A client gone before its answer leaves nothing to do.
  if (io.Write(pipe, reply.data(), static_cast<DWORD>(reply.size()), kReplyTakenTimeoutMs).end !=
      PipeIoEnd::kDone)
    return;
  // Disconnecting throws away a reply the client has not read yet, and waiting for it to be read
  // (FlushFileBuffers) would wait for ever on a client that never reads. A client closes its end
  // once it has the reply: a read that ends then, or after the time-out. Not on the stop: the
  // stop's own replies ("the service is stopping") must reach their clients too.
  char more = 0;
  io.Read(pipe, &more, 1, kReplyTakenTimeoutMs, nullptr);
}

DWORD WINAPI RequestThread(void* parameter) {
  HANDLE pipe = parameter;
  Serve(pipe);
  Nt().DisconnectNamedPipe(pipe);
  g_service.instances.Give(pipe);
  RequestEnded();
  return 0;
}

// Offers an instance of the pipe at a time, and hands each connected client to a thread of its
// own. While kMaxRequestsAtOnce requests are under way no instance is offered: clients wait for
// one as for a busy pipe. The stop ends every wait here.
DWORD WINAPI PipeThread(void*) {
  const NtFunctions& nt = Nt();
  PipeIo io;
  while (io.ok() && !g_service.stopping) {
    if (nt.SetProcessWorkingSetSize)
      nt.SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1),
                                  static_cast<SIZE_T>(-1));
    bool all_in_use = false;
    HANDLE pipe = g_service.instances.Take(&all_in_use);
    if (!pipe) {
      const HANDLE waits[] = {g_service.stop_event, g_service.instances.given_back()};
      WaitForMultipleObjects(2, waits, FALSE, all_in_use ? INFINITE : kPipeRetryMs);
      continue;
    }
    const PipeIoResult connected = io.Connect(pipe, g_service.stop_event);
    if (connected.end != PipeIoEnd::kDone) {
      // A client that came and went (ERROR_NO_DATA) leaves the instance to be offered again.
      nt.DisconnectNamedPipe(pipe);
      g_service.instances.Give(pipe);
      if (connected.end == PipeIoEnd::kFailed && connected.error != ERROR_NO_DATA)
        WaitForSingleObject(g_service.stop_event, kPipeRetryMs);
      continue;
    }
    RequestStarted();
    HANDLE thread = CreateThread(nullptr, 0, RequestThread, pipe, 0, nullptr);
    if (thread) {
      CloseHandle(thread);
    } else {
      RequestEnded();
      nt.DisconnectNamedPipe(pipe);
      g_service.instances.Give(pipe);
      WaitForSingleObject(g_service.stop_event, kPipeRetryMs);
    }
  }
  return 0;
}

}  // namespace

bool StartUpdateService() {
  LoadNtFunctions();
  const NtFunctions& nt = Nt();
  if (!nt.CreateNamedPipeA || !nt.ConnectNamedPipe || !nt.DisconnectNamedPipe || !nt.CancelIo ||
      !nt.GetOverlappedResult)
    return false;
  g_service.secured = g_service.security.Build();
  g_service.stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_service.no_requests = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (!g_service.stop_event || !g_service.no_requests) return false;
  // A pipe of this name that exists already is someone else's: whoever made it receives the
  // requests meant for the service and answers them as it likes. The service does not start
  // beside it, and says so to the service manager and the administrator, rather than run as if
  // it were serving (a start after the other pipe is gone succeeds).
  if (!g_service.instances.Open(g_service.secured ? g_service.security.attributes() : nullptr))
    return false;
  g_service.pipe_thread = CreateThread(nullptr, 0, PipeThread, nullptr, 0, nullptr);
  return g_service.pipe_thread != nullptr;
}

void RunUpdateService() {
  WaitForSingleObject(g_service.pipe_thread, INFINITE);
  CloseHandle(g_service.pipe_thread);
  g_service.pipe_thread = nullptr;
  // The stop event has answered the requests that waited for a program; let their replies go
  // out before the process ends.
  WaitForSingleObject(g_service.no_requests, kRequestsEndTimeoutMs);
  g_service.instances.Close();
}

void StopUpdateService() {
  // Every wait of the service's threads includes the stop event; nothing connects to the pipe.
  InterlockedExchange(&g_service.stopping, 1);
  SetEvent(g_service.stop_event);
}

}  // namespace vrq
