// Writing one program file out of a loaded program package's payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vrq {

// Takes one piece of the file; false stops the extraction.
using PieceWriter = std::function<bool(const uint8_t* data, size_t size)>;

// Pieces small enough that the progress display moves through a large file.
constexpr size_t kExtractPieceBytes = 64 * 1024;

// Hands the `size` bytes at `offset` of the payload to `write` in order, in pieces of at most
// kExtractPieceBytes (none for an empty file). False when the range lies outside the payload,
// before anything is written, or when `write` fails.
bool ExtractOneFile(const std::vector<uint8_t>& payload, uint32_t offset, uint32_t size,
                    const PieceWriter& write);

}  // namespace vrq
