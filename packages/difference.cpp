#include "packages/difference.h"

#include <algorithm>
#include <cstring>
#include <memory>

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

bool MemoryInstructions::Read(uint8_t* buffer, size_t count) {
  if (length_ - position_ < count) return false;
  std::memcpy(buffer, data_ + position_, count);
  position_ += count;
  return true;
}

bool MemoryOldPayload::ReadAt(uint64_t position, uint8_t* buffer, size_t count) {
  std::memcpy(buffer, data_ + position, count);
  return true;
}

namespace {

constexpr size_t kPiece = 64 << 10;

// As ByteStream::ReadVarint: at most five bytes, whatever the fifth says.
bool ReadVarint(InstructionReader& in, uint32_t* value) {
  *value = 0;
  for (int shift = 0; shift <= 28; shift += 7) {
    uint8_t byte = 0;
    if (!in.Read(&byte, 1)) return false;
    *value |= static_cast<uint32_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
  }
  return true;
}

// Runs the commands; false where PerformDiff fails, or when a read or the sink fails.
bool RunCommands(InstructionReader& instructions, const DiffStreamTarget& target, uint64_t* produced) {
  const bool checking = target.old == nullptr;
  std::unique_ptr<uint8_t[]> piece(new uint8_t[kPiece]);
  const int64_t old_end = static_cast<int64_t>(target.old_length);
  int64_t cursor = 0;
  // Appends what fits the output; counts everything.
  auto append = [&](const uint8_t* bytes, size_t count) {
    const uint64_t room = target.output_length - std::min(*produced, target.output_length);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, room));
    *produced += count;
    return checking || n == 0 || !target.sink || target.sink(bytes, n);
  };
  for (;;) {
    uint32_t header = 0;
    if (!ReadVarint(instructions, &header)) return false;  // instructions that end without a 0 header
    if (target.progress) target.progress(1, static_cast<uint32_t>(instructions.Position()));
    if (header == 0) return true;
    const uint32_t length = header >> 2;
    const int operation = static_cast<int>(header & 3);
    if (operation == kDiffOpLiteral) {
      // Handed on piece by piece: a literal cut short fails the whole rebuild, which then
      // throws away what it was given.
      for (uint32_t left = length; left > 0;) {
        const size_t n = std::min<size_t>(left, kPiece);
        if (!instructions.Read(piece.get(), n) || !append(piece.get(), n)) return false;
        left -= static_cast<uint32_t>(n);
      }
      continue;
    }
    uint32_t distance = 0;
    if (operation != kDiffOpCopy && !ReadVarint(instructions, &distance)) return false;
    if (operation == kDiffOpForward) cursor += distance;
    if (operation == kDiffOpBackward) cursor -= distance;
    // A cursor moved outside the old payload fails here, even for an empty copy.
    if (cursor < 0 || cursor > old_end) return false;
    if (old_end - cursor < length) return false;
    for (uint32_t left = length; left > 0;) {
      const size_t n = std::min<size_t>(left, kPiece);
      if (!checking && !target.old->ReadAt(static_cast<uint64_t>(cursor), piece.get(), n)) return false;
      if (!append(piece.get(), n)) return false;
      cursor += static_cast<int64_t>(n);
      left -= static_cast<uint32_t>(n);
    }
  }
}

}  // namespace

bool ApplyDiffStream(InstructionReader& instructions, const DiffStreamTarget& target, uint64_t* produced) {
  *produced = 0;
  if (target.progress) target.progress(0, target.instructions_length);
  const bool ok = RunCommands(instructions, target, produced);
  if (target.progress) target.progress(2, 0);
  return ok;
}

}  // namespace vrq
