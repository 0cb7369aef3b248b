#include "system/whole_file.h"

#include <windows.h>

#include <algorithm>

#include "system/file_moves.h"
#include "system/file_retry.h"
#include "system/handles.h"

namespace vrq {
namespace {

uint32_t LastError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_WRITE_FAULT;
}

}  // namespace

// WriteFile takes at most a DWORD per call.
uint32_t WriteAll(HANDLE file, const uint8_t* data, size_t size, FileWriter write) {
  constexpr size_t kChunk = 1 << 20;
  while (size > 0) {
    const DWORD want = static_cast<DWORD>(std::min(size, kChunk));
    DWORD done = 0;
    if (!write(file, data, want, &done, nullptr)) return LastError();
    if (done != want) return ERROR_DISK_FULL;  // a short write without an error: no room left
    data += done;
    size -= done;
  }
  return 0;
}

WholeFileResult ReplaceFileContent(const std::string& path, const uint8_t* data, size_t size,
                                   FileWriter write) {
  // Written through the handle that made the file: the folder may be one its user can write.
  TemporaryFile recorded;
  ScopedHandle file;
  if (const uint32_t error = CreateFileBeside(path, &recorded, &file))
    return {error, WholeFileStep::kCreate};
  const std::string& temp = recorded.path();
  uint32_t error = WriteAll(file.get(), data, size, write);
  if (error == 0 && !FlushFileBuffers(file.get())) error = LastError();
  // Data the system could not put on disk at closing is a failed write as well.
  if (error == 0 && !CloseHandle(file.release())) error = LastError();
  if (error != 0) {
    file.reset();  // shared with nobody: closed before it can go
    DeleteFileA(temp.c_str());
    return {error, WholeFileStep::kWrite};
  }
  // A reader that holds the file for a moment is waited for, as copies and deletions wait.
  error = ReplaceByRenameRetry(temp, path);
  if (error != 0) {
    DeleteFileA(temp.c_str());
    return {error, WholeFileStep::kReplace};
  }
  return {};
}

}  // namespace vrq
