// Difference instructions: how the payload of an older full package becomes the payload of a
// newer one. A varint header h ends the instructions when 0; otherwise L = h >> 2 and h & 3
// picks the operation: 0 appends L literal bytes that follow, 1 and 2 move the old cursor
// forward or back by a varint and then copy L bytes from it, 3 copies L bytes from it as it
// stands. Every copy moves the old cursor on by L.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vrq {

enum : int { kDiffOpLiteral = 0, kDiffOpForward = 1, kDiffOpBackward = 2, kDiffOpCopy = 3 };

// (0, instruction length) before the first command, (1, position) after each header, (2, 0)
// at the end, whatever the outcome.
using DiffProgress = std::function<void(int code, uint32_t value)>;

// Appending stops silently at the end of `output`; a copy whose bytes are not all there, or
// instructions that end without a 0 header, fail.
bool PerformDiff(const uint8_t* old_payload, size_t old_length, uint8_t* output,
                 size_t output_length, const uint8_t* instructions, size_t instructions_length,
                 const DiffProgress& progress = nullptr);

// The bytes PerformDiff appends from an old payload of that length before the 0 header, or
// before the command it would fail on; the end of the output does not stop it. A differential
// package that states more cannot be sound, and is refused before allocating.
uint64_t DiffOutputBound(const uint8_t* instructions, size_t instructions_length,
                         size_t old_length);

}  // namespace vrq
