// What tests under Wine read from their surroundings: the peers' settings in the environment
// (tests/peers/with_peers.py) and the Unix paths CMake gives them, as Windows sees them.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/native/temp_folder.h"

namespace vrq {
namespace test {

// An environment variable's value, empty when it is not set.
inline std::string Env(const char* name) {
  char value[1024];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// A Unix path of the machine beneath Wine, on its drive Z:.
inline std::string WinePath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

// The raw requests a recording peer (the fault or the hostile server) saved under a tag, in
// order: `log_variable` names the environment variable of its log folder.
inline std::vector<std::string> RecordedRequests(const char* log_variable, const std::string& tag) {
  std::vector<std::string> requests;
  for (int n = 1;; ++n) {
    char name[16];
    snprintf(name, sizeof name, "%03d.req", n);
    const std::string path = WinePath(Env(log_variable) + "/" + tag + "/" + name);
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return requests;
    requests.push_back(ReadWholeFile(path));
  }
}

inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace test
}  // namespace vrq
