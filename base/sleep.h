// Waiting on the calling thread.
#pragma once

#include <cstdint>

namespace vrq {

void SleepMilliseconds(uint32_t milliseconds);

}  // namespace vrq
