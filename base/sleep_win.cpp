/*
 * Waits by handing the count to the Windows Sleep call.
 */
#include <windows.h>

#include "base/sleep.h"

namespace vrq {

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace vrq
