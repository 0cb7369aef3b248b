// What Windows will move or delete at its next restart.
#pragma once

#include <string>

#include "engine/run_state.h"

namespace vrq {

// True when the system's own list of restart-time operations names the path as a source: on
// the NT family the PendingFileRenameOperations value, on Windows 95/98/Me WININIT.INI.
bool IsPendingRenameInSystem(const SGW32P& state, const std::string& path);

}  // namespace vrq
