// A record of the temporary files the engine places beside their destinations, kept so that a
// run killed before it moves or deletes one leaves the next run a list to clear instead of a
// file that nobody removes (in the system folder nobody else ever would).
//
// The record is one registry value per file in HKLM\<kTemporaryFilesKey>: its name is the
// file's full path, its data (REG_DWORD) the id of the process that made it. A value is written
// whole or not at all, so a kill cannot spoil the record. Each path is recorded before its file
// is made and forgotten once the file is gone again (moved into place or deleted); a file that
// stays (one that Windows is to move at its restart) stays recorded for the next run to look at.
// Without the right to write the key (or where a path is too long for a value's name, 255
// characters on Windows 95) the files are made all the same, unrecorded. The key lies
// outside the product's own, which is removed as one key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/run_state.h"

namespace vrq {

constexpr char kTemporaryFilesKey[] = "Software\\Vortiq Software\\Ravix Setup\\Temporary files";

// One temporary file of this process, recorded for as long as it exists.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Forgets the record once the file is gone; a file still there stays recorded.
  ~TemporaryFile();

  // Makes a file in `folder` under the first free name of `name_for(0)`, `name_for(1)`, ...
  // (at most `names` of them): a name whose file exists, or that is recorded already (another
  // process's), is passed over; a free one is recorded, then `create` makes the file there and
  // answers 0 or the Windows error. A name taken meanwhile (80 or 183) moves on to the next.
  // 0 or the error; on failure nothing is made and nothing stays recorded. A file made before
  // by this object is let go first, as at its end.
  uint32_t Create(const std::string& folder, const std::function<std::string(unsigned)>& name_for,
                  unsigned names, const std::function<uint32_t(const std::string&)>& create);

  const std::string& path() const { return path_; }

 private:
  // Forgets the record once the file is gone, and the path in any case.
  void LetGo();

  std::string path_;
};

// At a run's start, before this process has made temporary files of its own: deletes each
// recorded file that is still there, unless
// - its name is not of the form the engine makes (system/temporary_names.h): the record may
//   have been changed to point anywhere, such a file is left alone;
// - the process that made it still runs: it may be about to move the file into place;
// - Windows is to move or delete it at its next restart (IsPendingRename): the new content of a
//   file in use waits there.
// Records of files gone, kept for those reasons or deleted now are removed; one whose file
// cannot be deleted now, or whose process still runs, stays for a later run.
void RemoveLeftoverTemporaryFiles(SGW32P& state);

}  // namespace vrq
