// The test machine's system folder, and its restart: Wine carries out the restart-time work
// (the pending moves and deletions) at `wineboot -r`.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/win/process_runner.h"

namespace vrq {
namespace test {

inline std::string SystemFolder() {
  char folder[MAX_PATH] = "";
  const UINT n = GetSystemDirectoryA(folder, sizeof folder);
  return std::string(folder, n < sizeof folder ? n : 0);
}

inline void RestartWindows() {
  const ProcessResult restart = RunProgram(SystemFolder() + "\\wineboot.exe", {"-r"});
  ASSERT_TRUE(restart.started);
  ASSERT_FALSE(restart.timed_out);
}

}  // namespace test
}  // namespace vrq
