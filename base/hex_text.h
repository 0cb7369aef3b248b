// Hexadecimal digits in texts: versions, language values, bit sets, signatures.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

// 0 to 15, or -1 for a character that is not a hexadecimal digit.
int HexDigitValue(char c);

// The number the hexadecimal digits at `from` spell, up to the first other character (none
// gives 0); digits beyond 32 bits shift the high ones out.
uint32_t LeadingHex(const std::string& text, size_t from = 0);

// Two hexadecimal digits per byte, most significant first.
std::string BytesToHex(const uint8_t* bytes, size_t length, bool upper_case = false);

}  // namespace vrq
