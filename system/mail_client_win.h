// The engine's part in the mail programs' own settings that lie outside the product's folder.
#pragma once

#include <cstdint>

#include "engine/run_state.h"

namespace vrq {

// Deletes the cache of client extensions that the mail program keeps (EXTEND.DAT), so that it
// lists its extensions afresh after the product's was added or removed. Always 0.
uint32_t DeleteOutlookExtensionCache(SGW32P& state);

}  // namespace vrq
