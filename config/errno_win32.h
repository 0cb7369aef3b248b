// The portable core reports file failures as Windows error codes, like the rest of the engine.
#pragma once

#include <cstdint>

namespace vrq {

// Maps a C runtime errno value to the Windows error code that stands for it.
uint32_t Win32ErrorFromErrno(int error_number);

}  // namespace vrq
