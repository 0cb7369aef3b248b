// The end of a run that needs Windows restarted: whether the engine restarts it.
#pragma once

#include "engine/run_state.h"

namespace vrq {

// True when the run needs a restart and may restart Windows. When it should ask first, string
// 2202 asks under the product's name; any answer but Yes forbids the restart
// (m_bRebootAllowed), while a box that could not be shown leaves the decision as it was.
bool ConfirmRestart(SGW32P& state);

}  // namespace vrq
