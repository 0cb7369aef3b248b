#include "network/library_waiter_win.h"

#include <memory>

#include "network/http_protocol.h"

namespace vrq {
namespace {

constexpr DWORD kWaitStepMs = 1000;

enum class Call { kSend, kQueryAvailable, kRead };

}  // namespace

// Everything a call uses, shared by the caller and the thread until both let go of it.
struct LibraryWaiter::Job {
  LONG holders = 1;
  HMODULE library = nullptr;  // the thread's own hold on the library
  HANDLE go = nullptr;
  HANDLE done = nullptr;
  volatile LONG quit = 0;
  decltype(Syncer::Library::send_request) send_request = nullptr;
  decltype(Syncer::Library::query_available) query_available = nullptr;
  decltype(Syncer::Library::read) read = nullptr;

  Call call = Call::kSend;
  HINTERNET request = nullptr;
  std::string headers;
  std::string body;
  DWORD size = 0;
  DWORD value = 0;  // bytes available or read
  BOOL ok = FALSE;
  DWORD error = 0;
  std::unique_ptr<char[]> buffer{new char[kBodyBlockSize]};

  void Perform() {
    switch (call) {
      case Call::kSend:
        ok = send_request(request, headers.empty() ? nullptr : headers.c_str(),
                          static_cast<DWORD>(headers.size()),
                          body.empty() ? nullptr : const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size()));
        break;
      case Call::kQueryAvailable:
        ok = query_available(request, &value, 0, 0);
        break;
      case Call::kRead:
        ok = read(request, buffer.get(), size, &value);
        break;
    }
    error = ok ? 0 : GetLastError();
  }
};

LibraryWaiter::LibraryWaiter(const Syncer::Library& api, std::function<bool()> between)
    : job_(new Job), between_(std::move(between)) {
  job_->send_request = api.send_request;
  job_->query_available = api.query_available;
  job_->read = api.read;
  job_->go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  job_->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // The thread's own hold: the transport may let the library go while a call given up on
  // still runs in it.
  job_->library = LoadLibraryA("wininet.dll");
  if (!job_->go || !job_->done || !job_->library) return;
  job_->holders = 2;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &LibraryWaiter::Work, job_, 0, &id);
  if (!thread) {
    job_->holders = 1;
    return;
  }
  CloseHandle(thread);
  threaded_ = true;
}

LibraryWaiter::~LibraryWaiter() {
  if (threaded_) {
    InterlockedExchange(&job_->quit, 1);
    SetEvent(job_->go);
  }
  Release(job_);
}

void LibraryWaiter::Release(Job* job) {
  if (InterlockedDecrement(&job->holders) != 0) return;
  if (job->go) CloseHandle(job->go);
  if (job->done) CloseHandle(job->done);
  // The thread's code is this program's: it may let the library go before it returns.
  if (job->library) FreeLibrary(job->library);
  delete job;
}

DWORD WINAPI LibraryWaiter::Work(void* argument) {
  Job* job = static_cast<Job*>(argument);
  while (WaitForSingleObject(job->go, INFINITE) == WAIT_OBJECT_0 && !job->quit) {
    job->Perform();
    SetEvent(job->done);
  }
  Release(job);
  return 0;
}

LibraryWaiter::Result LibraryWaiter::Run() {
  Result result;
  if (!threaded_) {
    job_->Perform();
  } else {
    SetEvent(job_->go);
    while (WaitForSingleObject(job_->done, kWaitStepMs) != WAIT_OBJECT_0) {
      if (between_()) continue;
      // The call goes on without us; the thread ends after it, and lets the job go.
      result.given_up = true;
      return result;
    }
  }
  result.ok = job_->ok;
  result.error = job_->error;
  return result;
}

LibraryWaiter::Result LibraryWaiter::Send(HINTERNET request, const std::string& headers,
                                          const char* body, size_t length) {
  job_->call = Call::kSend;
  job_->request = request;
  job_->headers = headers;
  job_->body.assign(body ? body : "", body ? length : 0);
  return Run();
}

LibraryWaiter::Result LibraryWaiter::QueryAvailable(HINTERNET request, DWORD* available) {
  job_->call = Call::kQueryAvailable;
  job_->request = request;
  const Result result = Run();
  if (!result.given_up) *available = job_->value;
  return result;
}

LibraryWaiter::Result LibraryWaiter::Read(HINTERNET request, DWORD size, DWORD* got) {
  job_->call = Call::kRead;
  job_->request = request;
  job_->size = size < kBodyBlockSize ? size : static_cast<DWORD>(kBodyBlockSize);
  const Result result = Run();
  if (!result.given_up) *got = job_->value;
  return result;
}

const char* LibraryWaiter::data() const { return job_->buffer.get(); }

}  // namespace vrq
