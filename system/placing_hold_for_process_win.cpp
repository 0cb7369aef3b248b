#include "system/file_moves.h"

namespace vrq {

PlacingHold PlacingHoldForProcess() { return nullptr; }

}  // namespace vrq
