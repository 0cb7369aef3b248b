#include "service/pipe_instances_win.h"

#include "service/nt_functions_win.h"
#include "service/pipe_request.h"
#include "service/pipe_security_win.h"

namespace vrq {
namespace {

// Windows 2000 SP2 and later: the call fails when the pipe exists already. Older systems refuse
// the flag itself with ERROR_INVALID_PARAMETER.
constexpr DWORD kFirstPipeInstance = 0x00080000;  // FILE_FLAG_FIRST_PIPE_INSTANCE

}  // namespace

PipeInstances::PipeInstances() : given_back_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
  InitializeCriticalSection(&lock_);
}

PipeInstances::~PipeInstances() { DeleteCriticalSection(&lock_); }

HANDLE PipeInstances::Make(DWORD flags) const {
  HANDLE pipe = Nt().CreateNamedPipeA(kUpdateServicePipeName,
                                      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | flags,
                                      UpdateServicePipeMode(), PIPE_UNLIMITED_INSTANCES,
                                      kPipeBufferBytes, kPipeBufferBytes, kPipeDefaultTimeoutMs,
                                      attributes_);
  return pipe == INVALID_HANDLE_VALUE ? nullptr : pipe;
}

bool PipeInstances::Open(SECURITY_ATTRIBUTES* attributes) {
  attributes_ = attributes;
  if (!given_back_) return false;
  HANDLE pipe = Make(kFirstPipeInstance);
  if (!pipe && GetLastError() == ERROR_INVALID_PARAMETER) pipe = Make(0);
  if (!pipe) return false;
  EnterCriticalSection(&lock_);
  idle_[idle_count_++] = pipe;
  made_ = 1;
  LeaveCriticalSection(&lock_);
  return true;
}

HANDLE PipeInstances::Take(bool* all_in_use) {
  EnterCriticalSection(&lock_);
  HANDLE pipe = nullptr;
  *all_in_use = false;
  if (idle_count_ > 0) {
    pipe = idle_[--idle_count_];
  } else if (made_ < kMaxRequestsAtOnce) {
    pipe = Make(0);
    if (pipe) ++made_;
  } else {
    *all_in_use = true;
  }
  LeaveCriticalSection(&lock_);
  return pipe;
}

void PipeInstances::Give(HANDLE pipe) {
  EnterCriticalSection(&lock_);
  if (closed_ || idle_count_ >= kMaxRequestsAtOnce)
    CloseHandle(pipe);
  else
    idle_[idle_count_++] = pipe;
  LeaveCriticalSection(&lock_);
  SetEvent(given_back_.get());
}

void PipeInstances::Close() {
  EnterCriticalSection(&lock_);
  closed_ = true;
  while (idle_count_ > 0) CloseHandle(idle_[--idle_count_]);
  LeaveCriticalSection(&lock_);
}

}  // namespace vrq
