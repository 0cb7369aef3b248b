// The working file of one program file's installation: created under a fresh name beside its
// destination (on its volume, under its folder's access list, which only administrators may
// change) by CREATE_NEW, so that nobody else's file is ever taken for it, and written and read
// back through the one handle that created it, shared with nobody, so that nobody can change
// the content between its check and its move into place. One left by a run that was killed is
// recorded, and the next run's start removes it (system/temporary_files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "signature/md5.h"
#include "system/handles.h"
#include "system/temporary_files.h"

namespace vrq {

class WorkingFile {
 public:
  WorkingFile() = default;
  WorkingFile(const WorkingFile&) = delete;
  WorkingFile& operator=(const WorkingFile&) = delete;
  // Closes the file and removes it unless it was handed on.
  ~WorkingFile();

  // Creates the file in `destination`'s folder, which must exist. 0 or the error.
  uint32_t CreateBeside(const std::string& destination);
  // Appends `size` bytes. 0 or the error.
  uint32_t Write(const uint8_t* data, size_t size);
  // The MD5 of everything written, read back through the handle. 0 or the error.
  uint32_t Digest(Md5Digest* digest);
  // Sets the last access and modification times (seconds since 1970, UTC). 0 or the error.
  uint32_t SetTimes(int64_t seconds);
  // Closes the handle; data the system cannot put on disk is an error. 0 or the error.
  uint32_t Close();
  // The file has been moved on (or is to stay): it is not removed.
  void HandOn() { path_.clear(); }

  const std::string& path() const { return path_; }

 private:
  TemporaryFile record_;  // declared first: it lets go after the file is closed and removed
  std::string path_;
  ScopedHandle file_;
};

}  // namespace vrq
