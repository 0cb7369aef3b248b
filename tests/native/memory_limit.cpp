#include "tests/native/memory_limit.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <new>

namespace vrq {
namespace test {

int RunWithLittleMemory(const std::function<int()>& call, unsigned long long headroom,
                        bool end_at_failed_allocation, int seconds) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = fork();
  if (child < 0) return kNoLimit;
  if (child == 0) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    const bool measured = statm && std::fscanf(statm, "%ld", &pages) == 1;
    if (statm) std::fclose(statm);
    rlimit limit{};
    if (!measured || getrlimit(RLIMIT_AS, &limit) != 0) _exit(kNoLimit);
    const rlim_t wanted = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max ? wanted : limit.rlim_max;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kNoLimit);
    // operator new asks this before it throws: the code under test never sees the failure.
    if (end_at_failed_allocation) std::set_new_handler([] { _exit(kAllocationFailed); });
    int ending = kExceptionEscaped;
    try {
      ending = call();
    } catch (...) {
    }
    _exit(ending);
  }
  int status = 0;
  // Polled, so that a child that hangs ends the test instead of the test run.
  const long kPollMicroseconds = 10000;
  for (long waited = 0;; waited += kPollMicroseconds) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0) return kNoLimit;
    if (waited >= seconds * 1000000L) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return kTimedOut;
    }
    usleep(kPollMicroseconds);
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace test
}  // namespace vrq
#endif
