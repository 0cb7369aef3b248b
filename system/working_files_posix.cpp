#include "system/working_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/errno_win32.h"

namespace vrq {
namespace {

int Descriptor(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)) - 1; }

}  // namespace

uint32_t CreateFreshFile(const std::string& folder, const std::string& name, std::string* path) {
  return CreateUnderFreeName(
      folder, name,
      [](const std::string& candidate) -> uint32_t {
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return Win32ErrorFromErrno(errno);
        close(fd);
        return 0;
      },
      path);
}

HeldForReading::~HeldForReading() { Close(); }

uint32_t HeldForReading::Open(const std::string& path) {
  Close();
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  handle_ = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
  return 0;
}

int64_t HeldForReading::Size() const {
  struct stat info;
  if (!handle_ || fstat(Descriptor(handle_), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

void HeldForReading::Close() {
  if (handle_) close(Descriptor(handle_));
  handle_ = nullptr;
}

}  // namespace vrq
