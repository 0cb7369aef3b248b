// File modification times read and set through the C runtime, apart from the product's own
// file actions, so that tests of those actions and of what relies on them check against
// another reading.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#if defined(_WIN32)
#include <sys/utime.h>
#else
#include <utime.h>
#endif

namespace vrq {
namespace test {

// -1 when the file cannot be looked at.
inline int64_t ModificationTime(const std::string& path) {
#if defined(_WIN32)
  struct _stat64 info;
  return _stat64(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : -1;
#else
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : -1;
#endif
}

inline bool SetModificationTime(const std::string& path, int64_t seconds) {
#if defined(_WIN32)
  struct __utimbuf64 times = {seconds, seconds};
  return _utime64(path.c_str(), &times) == 0;
#else
  struct utimbuf times = {static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  return utime(path.c_str(), &times) == 0;
#endif
}

}  // namespace test
}  // namespace vrq
