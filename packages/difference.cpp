#include "packages/difference.h"

#include <cstring>

#include "base/byte_stream.h"

namespace vrq {

bool PerformDiff(const uint8_t* old_payload, size_t old_length, uint8_t* output,
                 size_t output_length, const uint8_t* instructions, size_t instructions_length,
                 const DiffProgress& progress) {
  MemoryStream commands(instructions, instructions_length);
  MemoryStream old(old_payload, old_length);
  size_t written = 0;
  auto append = [&](const uint8_t* bytes, size_t count) {
    const size_t room = output_length - written;
    const size_t n = count < room ? count : room;
    if (n) std::memcpy(output + written, bytes, n);
    written += n;
  };
  auto report = [&](int code, uint32_t value) {
    if (progress) progress(code, value);
  };

  report(0, static_cast<uint32_t>(instructions_length));
  bool ok = false;
  while (commands.Position() < static_cast<int64_t>(instructions_length)) {
    uint32_t header = 0;
    if (!commands.ReadVarint(&header)) break;
    report(1, static_cast<uint32_t>(commands.Position()));
    if (header == 0) {
      ok = true;
      break;
    }
    const uint32_t length = header >> 2;
    const int operation = static_cast<int>(header & 3);
    if (operation == kDiffOpLiteral) {
      const uint8_t* literal = commands.ReadAlloc(length);
      if (!literal) break;
      append(literal, length);
      continue;
    }
    uint32_t distance = 0;
    if (operation != kDiffOpCopy && !commands.ReadVarint(&distance)) break;
    if (operation == kDiffOpForward) old.Seek(distance, kSeekCurrent);
    if (operation == kDiffOpBackward) old.Seek(-static_cast<int64_t>(distance), kSeekCurrent);
    // A cursor moved outside the old payload fails here, even for an empty copy.
    if (old.Position() < 0 || old.Position() > old.Size()) break;
    if (length == 0) continue;  // only moves the cursor; an empty old payload has no bytes to point at
    const uint8_t* copied = old.ReadAlloc(length);
    if (!copied) break;
    append(copied, length);
  }
  report(2, 0);
  return ok;
}

uint64_t DiffOutputBound(const uint8_t* instructions, size_t instructions_length,
                         size_t old_length) {
  // The old cursor moves exactly as in PerformDiff; where PerformDiff would fail, nothing more
  // is produced.
  MemoryStream commands(instructions, instructions_length);
  const int64_t end = static_cast<int64_t>(instructions_length);
  const int64_t old_end = static_cast<int64_t>(old_length);
  int64_t cursor = 0;
  uint64_t produced = 0;
  uint32_t header = 0;
  while (commands.Position() < end && commands.ReadVarint(&header) && header != 0) {
    const uint32_t length = header >> 2;
    const int operation = static_cast<int>(header & 3);
    if (operation == kDiffOpLiteral) {
      if (end - commands.Position() < length) break;
      commands.Seek(length, kSeekCurrent);
      produced += length;
      continue;
    }
    uint32_t distance = 0;
    if (operation != kDiffOpCopy && !commands.ReadVarint(&distance)) break;
    if (operation == kDiffOpForward) cursor += distance;
    if (operation == kDiffOpBackward) cursor -= distance;
    if (cursor < 0 || cursor > old_end || old_end - cursor < length) break;
    cursor += length;
    produced += length;
  }
  return produced;
}

}  // namespace vrq
