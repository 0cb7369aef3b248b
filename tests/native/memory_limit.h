// Runs a call where memory is short, to show that a hostile stated size is refused before it
// is allocated rather than by a failed allocation. Not on Windows (no fork there).
#pragma once

#include <functional>

namespace vrq {
namespace test {

// How a call run by RunWithLittleMemory ended: the call's own answer, or one of these.
enum MemoryLimitEnding : int {
  kCallAccepted = 0,
  kCallRefused = 1,
  kAllocationFailed = 2,  // something asked for more than the limit allows
  kNoLimit = 3,           // the limit could not be set up
  kExceptionEscaped = 4,  // the call let an exception out
  kTimedOut = 5,          // the child did not end in time and was killed
  kFirstCallerEnding = 10,
};

#ifndef _WIN32
// Runs `call` in a child process whose address space may grow by at most `headroom` bytes
// beyond what it uses at the start. With `end_at_failed_allocation`, a failed allocation ends
// the child at once as kAllocationFailed, before any handler of the code under test sees it;
// without, the code under test gets its std::bad_alloc. Returns what the call returned (kCallAccepted,
// kCallRefused or an ending of the caller's own from kFirstCallerEnding), or 128 + the
// signal that ended the child; kTimedOut, with the child killed, when it runs for longer than
// `seconds`.
int RunWithLittleMemory(const std::function<int()>& call, unsigned long long headroom = 128ull << 20,
                        bool end_at_failed_allocation = true, int seconds = 120);
#endif

}  // namespace test
}  // namespace vrq
