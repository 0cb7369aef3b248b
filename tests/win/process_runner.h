// Starting one of our programs and reading its full 32-bit exit code.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace vrq {
namespace test {

struct ProcessResult {
  bool started = false;
  DWORD start_error = 0;
  DWORD exit_code = 0;
  bool timed_out = false;
};

// Quotes each argument that needs it, the way the setup engine splits them.
std::string JoinArguments(const std::vector<std::string>& arguments);

// Runs the program with the arguments, with extra environment variables set for it alone,
// and waits for it (killing it after `timeout_ms`).
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment = {},
                         DWORD timeout_ms = 60000);

// Starts the program and returns its process handle at once (nullptr on failure).
HANDLE StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {});

// The folder of the running test program, where the programs under test are built too.
std::string ProgramFolder();

}  // namespace test
}  // namespace vrq
