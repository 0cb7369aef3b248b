// Buffer-transformation scripts: the virus database travels as source bytes plus operations
// that rebuild it (deflate a source range into the output, or copy a range XORed with a mask),
// closed by the CRC-32 of the output.
//   u32 S, S source bytes, u32 N, operations (u8 code, u8 argument length, arguments),
//   terminator (code 0 and one more byte), u32 CRC-32 of the N output bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrq {

enum : uint8_t { kTransformEnd = 0, kTransformDeflate = 1, kTransformXorCopy = 2 };

// On success `output` holds the N bytes; on failure it is left empty.
bool PerformBufferTransformations(const uint8_t* script, size_t length, std::vector<uint8_t>* output);

}  // namespace vrq
