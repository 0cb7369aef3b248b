// Filling the run state's defaults from the running system.
#pragma once

#include "engine/run_state.h"

namespace vrq {

// OS facts and folders, the folder of the running program, the user's run language, the
// default program folder and a new installation GUID.
void InitialiseRunState(SGW32P& state);

}  // namespace vrq
