// The portable core reports file failures as Windows error codes, like the rest of the engine.
#pragma once

#include <cstdint>

namespace vrq {

// Maps a C runtime error number to the Win32-style code every caller of a failed runtime
// file call reports.
uint32_t Win32ErrorFromErrno(int error_number);

}  // namespace vrq
