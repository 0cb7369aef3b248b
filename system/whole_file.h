// Writing a file that other programs read while it changes: the new content goes to a temporary
// name beside the file and is renamed into place in one step, so that a reader opens the old
// file or the new one, never a part of the new one.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vrq {

enum class WholeFileStep { kNone, kCreate, kWrite, kReplace };

struct WholeFileResult {
  uint32_t code = 0;                         // 0 or the Windows error of the failed step
  WholeFileStep failed = WholeFileStep::kNone;
};

// WriteFile's shape: the call that puts one piece of a file on disk.
using FileWriter = std::function<BOOL(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)>;

// Writes all `size` bytes through `file` in pieces that `write` takes: 0, the error of a failed
// write, or ERROR_DISK_FULL for a piece written short without an error (no room left).
uint32_t WriteAll(HANDLE file, const uint8_t* data, size_t size, FileWriter write = WriteFile);

// Replaces (or creates) `path` with the `size` bytes at `data`; a reader holding the file is
// waited for a little (system/file_retry.h). The new content is flushed to the disk before it
// takes the name. On any failure the file at `path` is as it was and no temporary file is left
// behind.
WholeFileResult ReplaceFileContent(const std::string& path, const uint8_t* data, size_t size,
                                   FileWriter write = WriteFile);

}  // namespace vrq
