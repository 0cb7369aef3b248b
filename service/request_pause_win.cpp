// The product's update service goes straight on from the check to the start.
#include "service/request_pause_win.h"

namespace vrq {

void PauseBetweenCheckAndStart() {}

}  // namespace vrq
