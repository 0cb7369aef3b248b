// Telling the user about a failed run: the error dialog and the "Err:" log line.
#pragma once

#include <cstdint>

#include "config/message_variables.h"
#include "engine/run_state.h"

namespace vrq {

// Nothing for a cancel, nor for a code that is not worth reporting unless `force`; otherwise
// logs the English message and shows message and reasons in the run language (not in the
// very silent mode), each with its message variables replaced by `expand`.
void ReportError(const SGW32P& state, uint32_t code, bool force,
                 const MessageVariableExpander& expand);

}  // namespace vrq
