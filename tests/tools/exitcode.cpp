// Runs a program with the given arguments, waits for it and prints its full 32-bit exit code;
// the shell beneath Wine sees only the low 8 bits of it. Exits with 0 once the program ran,
// 2 when it could not be started.
//   exitcode.exe PROGRAM [ARGUMENTS...]
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/win/process_runner.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: exitcode PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  std::vector<std::string> arguments(argv + 2, argv + argc);
  vrq::test::ProcessResult result = vrq::test::RunProgram(argv[1], arguments);
  if (!result.started) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", argv[1], result.start_error);
    return 2;
  }
  std::printf("exit code 0x%08lX\n", static_cast<unsigned long>(result.exit_code));
  std::fflush(stdout);
  return 0;
}
