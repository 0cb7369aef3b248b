#include "network/transfer_limits_for_process.h"

namespace vrq {

TransferLimits TransferLimitsForProcess() { return TransferLimits(); }

}  // namespace vrq
