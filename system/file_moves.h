// Moving and deleting files now when Windows lets the engine, and otherwise at the next restart
// of Windows, marking the run as needing one.
#pragma once

#include <cstdint>
#include <string>

#include "engine/run_state.h"
#include "system/handles.h"
#include "system/temporary_files.h"

namespace vrq {

// True when the path's attributes can be read, or when reading them is denied (the file is
// there but locked away). Unlike FileExists (base/file_listing.h) folders count.
bool FileOrFolderExists(const std::string& path);

// A fresh unique name in `destination`'s folder (the file itself is not left behind), so that
// new content written there sits on the destination's volume: "<first three characters of the
// destination's name><four hex digits>.tmp", recorded for as long as a file stands there
// (system/temporary_files.h). 0 or the error.
uint32_t TemporaryNameBeside(const std::string& destination, TemporaryFile* temp);
// The same name, with the file made by CREATE_NEW and kept open for writing in `file`, shared
// with nobody: nothing anyone plants under a name between its choice and its use is written.
uint32_t CreateFileBeside(const std::string& destination, TemporaryFile* temp, ScopedHandle* file);

// A point right after a file's new content has been put beside its destination (`temp`), where
// a test build can stop the engine to show what a run killed there leaves. The product has none.
using PlacingHold = void (*)(const std::string& destination, const std::string& temp);
// The process's hold, or null (the product's engine: system/placing_hold_for_process_win.cpp;
// a test build's: tests/hooks/placing_hold_hook_win.cpp).
PlacingHold PlacingHoldForProcess();
// Every placing of the process stops at `hold`; null for none.
void SetPlacingHold(PlacingHold hold);

// Puts `from` in the place of `to` in one rename where Windows can (MoveFileExA, looked up: the
// NT family only); Windows 95/98/Me get a deletion and a rename. Both must be on one volume.
// 0 or the error; on failure `to` is untouched.
uint32_t ReplaceByRename(const std::string& from, const std::string& to);

// Moves `source` onto `destination`, or deletes it when the destination is null.
// - A missing source gives 2. With `clear_attributes` read-only and other attributes do not
//   stand in the way. The destination's folder is created; when it cannot be, the result is 3.
// - Unless `only_restart_time`, the work is tried now: "Direct move of file: %s" or
//   "Direct delete of file: %s".
// - What could not be done now is, when `allow_restart_time`, left to the next restart: a new
//   file content goes at once to a temporary name beside the destination (so that it already
//   sits on the destination's volume) and that name is scheduled to replace the destination;
//   a deletion is scheduled as it is. The run then needs a restart (m_bNeedReboot). Without
//   restart-time work the error of the failed step is the result.
// Replacing a destination twice in one run schedules one move, of the newest content.
uint32_t filRenameOnReboot(SGW32P& state, const std::string& source, const char* destination,
                           bool allow_restart_time, bool only_restart_time,
                           bool clear_attributes);

// What a removal left behind.
enum class Removal { kGone, kAtRestart, kStays };

struct RemovalResult {
  uint32_t code = 0;  // filRenameOnReboot's result
  Removal removal = Removal::kGone;
};

// Deletes a file (or an empty folder) unless other products count on it in SharedDLLs
// ("Ignoring remove shared file:"), through filRenameOnReboot. A missing file is no error.
RemovalResult RemoveFileTellingHow(SGW32P& state, const std::string& path, bool clear_attributes,
                                   bool allow_restart_time, bool only_restart_time);

// The same for callers that go on whatever happened: always 0.
uint32_t RemoveFile(SGW32P& state, const std::string& path, bool clear_attributes,
                    bool allow_restart_time, bool only_restart_time);

}  // namespace vrq
