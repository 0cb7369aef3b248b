// This installation's identifier as text.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

// A new UUID in the system's lower-case text form; on failure the all-zero text and the code.
uint32_t NewGuidText(std::string* text);

}  // namespace vrq
