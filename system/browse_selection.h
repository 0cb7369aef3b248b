// The folder that the folder-browse dialog (system/browse_for_folder_win.h) selects when it
// opens. Portable.
#pragma once

#include <string>

namespace vrq {

// The path itself, or its drive or share root when the path is shorter than that root: "C:"
// names the drive's current folder, which the dialog cannot show, so "C:\" is selected; a share
// "\\server\share" gives "\\server\share\". Empty for an empty path (nothing to select).
std::string InitialBrowseSelection(const std::string& path);

}  // namespace vrq
