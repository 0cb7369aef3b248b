#include "tests/native/memory_limit.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vrq {
namespace {

// The child's ending reaches the test, and a child that never ends is killed at its time-out
// instead of holding up the test run.
TEST(MemoryLimit, TheChildsEndingOrItsTimeOut) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and an address-space limit";
#else
  EXPECT_EQ(test::RunWithLittleMemory([] { return int{test::kCallRefused}; }), test::kCallRefused);
  EXPECT_EQ(test::RunWithLittleMemory([] {
              volatile char* beyond = new char[256 << 20];
              beyond[0] = 1;
              return int{beyond[0]};
            }),
            test::kAllocationFailed);
  EXPECT_EQ(test::RunWithLittleMemory(
                [] {
                  for (;;) pause();
                  return 0;
                },
                128ull << 20, true, 1),
            test::kTimedOut);
#endif
}

}  // namespace
}  // namespace vrq
