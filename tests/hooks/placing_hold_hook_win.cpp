// The setup engine of a test build: when HKLM\Software\VrqTestHooks names a pause in its value
// VRQ_PLACING_HOLD, each file whose destination's name is VRQ_PLACING_HOLD_FILE (any, without
// one) signals the event "<name>.held" once its new content waits beside the destination, and
// waits (up to a minute) for "<name>.release". The product's engine links
// system/placing_hold_for_process_win.cpp instead and never reads these names.
#include "system/file_moves.h"
#include "tests/hooks/named_hold_win.h"

namespace vrq {
namespace {

void HoldPlacing(const std::string& destination, const std::string&) {
  test::HoldWhereTheTestAsks("VRQ_PLACING_HOLD", "VRQ_PLACING_HOLD_FILE", destination);
}

}  // namespace

PlacingHold PlacingHoldForProcess() { return HoldPlacing; }

}  // namespace vrq
