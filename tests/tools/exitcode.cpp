// Runs a program with the given arguments, waits for it and prints its full 32-bit exit code;
// the shell beneath Wine sees only the low 8 bits of it.
//   exitcode.exe [--timeout-ms N] PROGRAM [ARGUMENTS...]
// Waits without bound unless --timeout-ms N (N > 0) is given; a program still running then is
// ended and reported as timed out, never with the code its ending left.
// Prints and exits with:
//   "exit code 0xXXXXXXXX"            0  the program ended by itself
//   (message on standard error)       2  wrong usage, or the program could not be started
//   "timed out after N ms"            3  the program was ended at the bound
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/win/process_runner.h"

namespace {

constexpr int kRan = 0;
constexpr int kNotRun = 2;
constexpr int kTimedOut = 3;

int Usage() {
  std::fprintf(stderr, "usage: exitcode [--timeout-ms N] PROGRAM [ARGUMENTS...]\n");
  return kNotRun;
}

// A whole decimal number of milliseconds below INFINITE, or false.
bool ParseMilliseconds(const char* text, DWORD* ms) {
  if (!*text) return false;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end || text[0] == '-' || value >= INFINITE) return false;
  *ms = static_cast<DWORD>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  DWORD timeout_ms = 0;
  if (argc > 1 && std::strcmp(argv[1], "--timeout-ms") == 0) {
    if (argc < 3 || !ParseMilliseconds(argv[2], &timeout_ms)) return Usage();
    first = 3;
  }
  if (argc <= first) return Usage();
  const char* program = argv[first];
  std::vector<std::string> arguments(argv + first + 1, argv + argc);
  const vrq::test::ProcessResult result =
      vrq::test::RunProgram(program, arguments, {}, timeout_ms == 0 ? INFINITE : timeout_ms);
  if (!result.started) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", program, result.start_error);
    return kNotRun;
  }
  if (result.timed_out) {
    std::printf("timed out after %lu ms\n", static_cast<unsigned long>(timeout_ms));
    std::fflush(stdout);
    return kTimedOut;
  }
  std::printf("exit code 0x%08lX\n", static_cast<unsigned long>(result.exit_code));
  std::fflush(stdout);
  return kRan;
}
