// Where the update service starts programs from: only below its own folder, which the product's
// installation makes and only administrators may change. A program anywhere else would run
// with the service's rights beside files its caller chose: the engine reads admin.ini from its
// own folder and loads libraries from there before the system's.
//
// Below that folder no part of the path may be a link or junction (one could be switched to
// point elsewhere between the check and the start), and each folder on the way and the file
// itself are held open without delete sharing for the whole request, so that none can be
// renamed or replaced meanwhile; the file is not shared for writing either.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "system/handles.h"

namespace vrq {

// Which file a handle or path reaches: its volume and its index there.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && index_high == other.index_high &&
           index_low == other.index_low;
  }
};

class HeldProgram {
 public:
  // Checks and holds `program`. False with the reply's value: ERROR_ACCESS_DENIED for a path
  // outside the service's folder or through a link, 0 when the file cannot be opened or is none.
  bool Hold(const std::string& program, DWORD* refusal);

  // The absolute, long path that was checked: the one to start.
  const std::string& path() const { return path_; }
  HANDLE file() const { return file_.get(); }
  // Whether the path still reaches the held file.
  bool PathReachesHeldFile() const;
  // Lets go of the file once its process runs from it; the folders stay held.
  void ReleaseFile() { file_.reset(); }

 private:
  std::string path_;
  std::vector<ScopedHandle> folders_;
  ScopedHandle file_;
  FileIdentity identity_;
};

}  // namespace vrq
