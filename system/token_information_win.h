// A process token's information, read whole.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace vrq {

// A token's information of one class, in a buffer of its own; empty when it cannot be read.
std::vector<uint8_t> ReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what);

}  // namespace vrq
