// The installer's own folder under the system's temporary folder: made new by this process with a
// name nobody can guess in advance (an existing folder is never taken over), and removed with
// everything in it without following links out of it.
#pragma once

#include <string>

namespace vrq {

// "<temp>\vrqInst-<16 hex digits>", created by this call; 0 or the Windows error code (with no
// folder left behind).
unsigned long CreatePrivateFolder(std::string* folder);

// Deletes the folder's files and subfolders, then the folder. A link inside (a folder with a
// reparse point) is removed itself, never entered. False when something stayed.
bool RemovePrivateFolder(const std::string& folder);

}  // namespace vrq
