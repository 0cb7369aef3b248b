// The system's folder-browse dialog, as the wizard offers it for choosing a folder.
#pragma once

#include <windows.h>

#include <string>

namespace vrq {

// Shows the dialog over `owner` with `title` as its caption, the tree rooted at the network
// neighbourhood when `network` (else the desktop) and the initial path selected
// (InitialBrowseSelection). Only file-system folders can be chosen: OK is enabled only while one
// is selected. True and the chosen folder in `path`; false when cancelled or when the choice has
// no file-system path (`path` untouched).
bool BrowseForFolder(HWND owner, const std::string& initial_path, const std::string& title,
                     std::string* path, bool network);

}  // namespace vrq
