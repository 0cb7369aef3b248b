// Folder walking and removal for the engine's own working files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_state.h"

namespace vrq {

enum class ListKind { kFiles, kFolders };

// Names (not paths) matching a wildcard pattern, without "." and "..".
std::vector<std::string> ListFolder(const std::string& pattern, ListKind kind);

// Creates the folder and any missing parents: 0, 3 for a path without a usable root, or 87
// for an empty path.
uint32_t CreateFolderPath(const std::string& path);

// Deletes every file below the folder, then the folders themselves. A file that cannot be
// deleted now stays (the restart-time fallback is the file operations' business).
void DeleteFolderTree(const SGW32P& state, const std::string& folder, bool restart_time_fallback);

// Deletes the files whose extension begins with "tmp" in the folder (and its subfolders when
// `recurse`), leaving those that Windows is to move at its next restart.
void RemoveTmpFiles(const SGW32P& state, const std::string& folder, bool recurse);

}  // namespace vrq
