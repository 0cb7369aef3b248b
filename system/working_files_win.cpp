#include "system/working_files.h"

#include <windows.h>

#include "base/path_join.h"

namespace vrq {
namespace {

constexpr int kOtherNames = 99;

uint32_t LastError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_ACCESS_DENIED;
}

}  // namespace

uint32_t CreateFreshFile(const std::string& folder, const std::string& name, std::string* path) {
  uint32_t first_error = 0;
  for (int n = 0; n <= kOtherNames; ++n) {
    const std::string candidate =
        JoinFilePath(folder, n == 0 ? name : name + "." + std::to_string(n));
    HANDLE file = CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      *path = candidate;
      return 0;
    }
    const uint32_t error = LastError();
    if (n == 0) first_error = error;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
      return first_error;
  }
  return first_error;
}

HeldForReading::~HeldForReading() { Close(); }

uint32_t HeldForReading::Open(const std::string& path) {
  Close();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  handle_ = file;
  return 0;
}

int64_t HeldForReading::Size() const {
  if (!handle_) return -1;
  DWORD high = 0;
  const DWORD low = GetFileSize(static_cast<HANDLE>(handle_), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>(high) << 32 | low;
}

void HeldForReading::Close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

}  // namespace vrq
