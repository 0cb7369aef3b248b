// A working file for one writer, in a folder where others might have left files of the names
// the engine uses: made only where no file of its name was (CREATE_NEW; the next free name
// "<name>.1", "<name>.2", ... when the usual one is taken), then written and read back through
// its one handle, which lets others read the file but neither write, rename nor delete it.
// Nobody else can therefore hold it open for writing, before or after. It is read and written
// as a HandleStream over that handle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "system/handle_stream_win.h"
#include "system/handles.h"

namespace vrq {

class ExclusiveFile : public HandleStream {
 public:
  ExclusiveFile() = default;
  ~ExclusiveFile() override;  // closes and deletes the file
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // 0 or the Windows error of making the usual name (a missing folder gives 3 or 2).
  uint32_t Create(const std::string& folder, const std::string& name);
  bool is_open() const { return static_cast<bool>(handle_); }
  const std::string& path() const { return path_; }

  // Empty again, for a new attempt; false when that fails.
  bool Truncate();
  // Writes what is written so far to the disk; false when the system lost any of it.
  bool Flush();
  // Puts a copy of the whole content at `destination` through a new file beside it that then
  // takes its place in one rename: the destination is whole, old or new, and gets the access
  // list of its own folder (a file renamed out of here would carry this folder's). 0 or the
  // Windows error; on failure the destination is as it was.
  uint32_t CopyTo(const std::string& destination);
  // Closes and deletes the file.
  void Remove();

 private:
  ScopedHandle handle_;
  std::string path_;
};

}  // namespace vrq
