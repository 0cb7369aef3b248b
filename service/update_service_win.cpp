#include "service/update_service_win.h"

#include <windows.h>

#include <vector>

#include "service/nt_functions_win.h"
#include "service/pipe_request.h"
#include "service/pipe_security_win.h"
#include "service/run_request_win.h"

namespace vrq {
namespace {

constexpr DWORD kPipeTimeoutMs = 60000;
// A pipe that cannot be made is tried again at once, but never in a tight loop.
constexpr DWORD kPipeRetryMs = 100;
// How long the stop waits for requests that are answering (the manager's hint is 10 s).
constexpr DWORD kRequestsEndMs = 8000;

struct ServiceState {
  HANDLE stop_event = nullptr;
  HANDLE pipe_thread = nullptr;
  HANDLE pipe_thread_ended = nullptr;  // for the stop routine, which never owns the thread handle
  volatile LONG stopping = 0;
  PipeSecurity security;
  bool secured = false;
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

DWORD WINAPI RequestThread(void* parameter) {
  HANDLE pipe = parameter;
  std::vector<char> buffer(kPipeBufferBytes, '\0');
  DWORD read = 0;
  if (ReadFile(pipe, buffer.data(), kPipeRequestMaxBytes, &read, nullptr) && read > 0) {
    const RequestOutcome outcome = RunRequest(ParsePipeRequest(buffer.data()), g_service.stop_event);
    const std::string reply = FormatPipeReply(outcome.result, outcome.value);
    DWORD written = 0;
    // A client gone before its answer leaves nothing to do.
    WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), &written, nullptr);
  }
  FlushFileBuffers(pipe);
  Nt().DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
  RequestEnded();
  return 0;
}

DWORD WINAPI PipeThread(void*) {
  const NtFunctions& nt = Nt();
  SECURITY_ATTRIBUTES* attributes = g_service.secured ? g_service.security.attributes() : nullptr;
  const DWORD mode = UpdateServicePipeMode();
  while (WaitForSingleObject(g_service.stop_event, 0) != WAIT_OBJECT_0) {
    if (nt.SetProcessWorkingSetSize)
      nt.SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1),
                                  static_cast<SIZE_T>(-1));
    HANDLE pipe = nt.CreateNamedPipeA(kUpdateServicePipeName, PIPE_ACCESS_DUPLEX, mode,
                                      PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes,
                                      kPipeTimeoutMs, attributes);
    if (pipe == INVALID_HANDLE_VALUE) {
      WaitForSingleObject(g_service.stop_event, kPipeRetryMs);
      continue;
    }
    const bool connected = nt.ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    if (g_service.stopping) {
      CloseHandle(pipe);
      break;
    }
    if (!connected) {
      CloseHandle(pipe);
      continue;
    }
    RequestStarted();
    HANDLE thread = CreateThread(nullptr, 0, RequestThread, pipe, 0, nullptr);
    if (thread) {
      CloseHandle(thread);
    } else {
      RequestEnded();
      CloseHandle(pipe);
    }
  }
  SetEvent(g_service.pipe_thread_ended);
  return 0;
}

}  // namespace

bool StartUpdateService() {
  LoadNtFunctions();
  if (!Nt().CreateNamedPipeA || !Nt().ConnectNamedPipe || !Nt().DisconnectNamedPipe) return false;
  g_service.secured = g_service.security.Build();
  g_service.stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_service.no_requests = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  g_service.pipe_thread_ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!g_service.stop_event || !g_service.no_requests || !g_service.pipe_thread_ended) return false;
  g_service.pipe_thread = CreateThread(nullptr, 0, PipeThread, nullptr, 0, nullptr);
  return g_service.pipe_thread != nullptr;
}

void RunUpdateService() {
  WaitForSingleObject(g_service.pipe_thread, INFINITE);
  CloseHandle(g_service.pipe_thread);
  g_service.pipe_thread = nullptr;
  // The stop event has answered the requests that waited for a program; let their replies go
  // out before the process ends.
  WaitForSingleObject(g_service.no_requests, kRequestsEndMs);
}

void StopUpdateService() {
  InterlockedExchange(&g_service.stopping, 1);
  // The pipe thread waits for a client: be one, so that it wakes and sees the flag. It may be
  // between two waits when we knock, so knock again until it has ended.
  for (int attempt = 0; attempt < 50; ++attempt) {
    HANDLE client = CreateFileA(kUpdateServicePipeName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
    SetEvent(g_service.stop_event);
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    if (WaitForSingleObject(g_service.pipe_thread_ended, 100) != WAIT_TIMEOUT) break;
  }
}

}  // namespace vrq
