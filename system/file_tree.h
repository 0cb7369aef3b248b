// Folder walking and removal for the engine's own working files. No walk here ever follows a
// link (a junction, a symbolic link, a mount point): a link is removed as a link or left alone,
// never entered, so that one planted in a folder that others can write cannot turn a clean-up
// onto the folder it points at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_state.h"

namespace vrq {

struct FolderEntry {
  std::string name;
  uint32_t attributes = 0;

  bool IsFolder() const;
  // A reparse point: what it points at is not part of the folder.
  bool IsLink() const;
};

// The entries matching a wildcard pattern, without "." and "..".
std::vector<FolderEntry> ListFolder(const std::string& pattern);

// Creates the folder and any missing parents: 0 when the path is a folder afterwards, 3 when it
// is not, 87 for an empty path.
uint32_t CreateFolderPath(const std::string& path);

// What a removal left behind.
enum class Removal { kGone, kAtRestart, kStays };

// Deletes the folder with everything below it. A link inside, or the folder itself when it is
// one, is removed as a link. With the restart-time fallback a file that cannot be deleted now is
// left to Windows to delete at its next restart, and so (on the NT family) is a folder that
// holds nothing else.
Removal DeleteFolderTree(SGW32P& state, const std::string& folder, bool restart_time_fallback);

// Hands the file (or, on the NT family, the empty folder) to Windows for deletion at its next
// restart, in its short form, and marks the run as needing a restart: MoveFileExA on the NT
// family, a "nul=" line in the [rename] section of WININIT.INI on Windows 95/98/Me. 0 or a
// Windows error code. The run's own restart-time lists are committed before the exit clean-up,
// which therefore goes to Windows directly.
uint32_t ScheduleDeleteAtRestart(SGW32P& state, const std::string& path);

// Inserts the line (which carries its own CR LF) right after the section header, which is given
// in lower case and appended when missing. The whole file is lower-cased on the way. 0, the
// Windows error of opening, reading or writing the file, or 8 without memory.
uint32_t InsertIniSectionLine(const std::string& file, const std::string& header,
                              const std::string& line);

// Deletes the files whose extension begins with "tmp" in the folder (and its subfolders when
// `recurse`), leaving those that Windows is to move at its next restart.
void RemoveTmpFiles(const SGW32P& state, const std::string& folder, bool recurse);

}  // namespace vrq
