// One of this tree's programs as a process of its own beside the test, all it prints caught in a
// file: attackers and clients that must not share the test's process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "system/handles.h"

namespace vrq {
namespace test {

class ToolProcess {
 public:
  // `program` is a file name in ProgramFolder(); `output` the file its output goes to.
  ToolProcess(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& output);

  // Whether it has ended, after waiting up to `wait_ms`.
  bool Ended(DWORD wait_ms) const;
  // Its exit code (0xFFFFFFFF when it had to be ended: that fails the test) and all it printed,
  // after waiting up to `timeout_ms`.
  DWORD Finish(std::string* output, DWORD timeout_ms);

 private:
  std::string program_, output_;
  ScopedHandle process_;
};

// The number after "KEY " on a line of `output` that starts with it; -1 when there is none.
long ValueAfter(const std::string& output, const std::string& key);

}  // namespace test
}  // namespace vrq
