#include "system/working_files.h"

#include <windows.h>


namespace vrq {
namespace {

uint32_t LastError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_ACCESS_DENIED;
}

}  // namespace

uint32_t CreateFreshFile(const std::string& folder, const std::string& name, std::string* path) {
  return CreateUnderFreeName(
      folder, name,
      [](const std::string& candidate) -> uint32_t {
        HANDLE file = CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return LastError();
        CloseHandle(file);
        return 0;
      },
      path);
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
