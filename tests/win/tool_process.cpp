/*
 * Starts one of the tree's programs from ProgramFolder() as a separate process and sends
 * everything it writes to stdout and stderr into one file, then waits for it, ends it when it
 * overruns, and hands back its exit code and that file's content. The process handle is held from
 * construction until Finish, and Ended can poll it in between. ValueAfter pulls a number out of
 * such output by a leading key.
 */
#include "tests/win/tool_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/native/temp_folder.h"
#include "tests/win/process_runner.h"

namespace vrq {
namespace test {

ToolProcess::ToolProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& output)
    : program_(program), output_(output) {
  // The file handle is inheritable and CreateProcessA passes TRUE for inheritance; without both,
  // the child could not write to it. CREATE_ALWAYS empties any earlier output.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  ScopedHandle file(CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(file) << output << ": " << GetLastError();
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = file.get();
  const std::string path = ProgramFolder() + "\\" + program;
  // The quoted full path comes first so the child sees it as its own name, even when the path has
  // spaces. CreateProcessA takes a writable command line, hence &command[0].
  std::string command = "\"" + path + "\" " + JoinArguments(arguments);
  PROCESS_INFORMATION process = {};
  EXPECT_TRUE(CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &process))
      << program << ": " << GetLastError();
  process_.reset(process.hProcess);
  // Only the process handle is kept for waiting; the thread handle goes into a scoped handle that
  // ends with the constructor.
  ScopedHandle thread(process.hThread);
}

bool ToolProcess::Ended(DWORD wait_ms) const {
  // With no process handle, after a failed start or after Finish, it counts as ended without any
  // wait.
  return !process_ || WaitForSingleObject(process_.get(), wait_ms) == WAIT_OBJECT_0;
}

DWORD ToolProcess::Finish(std::string* output, DWORD timeout_ms) {
  // Serves both as the code TerminateProcess gives an overrunning program and as the result when
  // no process was started; GetExitCodeProcess overwrites it otherwise.
  DWORD code = 0xFFFFFFFF;
  if (process_) {
    if (WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) {
      ADD_FAILURE() << program_ << " did not end within " << timeout_ms << " ms";
      TerminateProcess(process_.get(), code);
      // Termination does not end the process at once; the bounded wait lets it end before the exit
      // code is read.
      WaitForSingleObject(process_.get(), 10000);
    }
    GetExitCodeProcess(process_.get(), &code);
    // Dropping the handle makes later Ended calls true and a second Finish skip the wait.
    process_.reset();
  }
  *output = ReadWholeFile(output_);
  return code;
}

// Matches only when the key is followed by a space: for key "port", "port 8080" gives 8080, while
// "portal 1" does not match. A match with no digits after it gives 0 from strtol.
long ValueAfter(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, key.size() + 1, key + " ") == 0)
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  return -1;
}

}  // namespace test
}  // namespace vrq
