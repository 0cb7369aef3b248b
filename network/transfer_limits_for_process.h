// The time limits the run's transport works with. The product's engine always takes the
// defaults (network/transfer_limits_for_process_win.cpp); a test build reads lowered ones from
// its hooks, so that a silent server's case does not take minutes.
#pragma once

#include "network/transfer_limits.h"

namespace vrq {

TransferLimits TransferLimitsForProcess();

}  // namespace vrq
