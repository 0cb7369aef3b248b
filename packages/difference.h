// Difference instructions: how the payload of an older full package becomes the payload of a
// newer one. A varint header h ends the instructions when 0; otherwise L = h >> 2 and h & 3
// picks the operation: 0 appends L literal bytes that follow, 1 and 2 move the old cursor
// forward or back by a varint and then copy L bytes from it, 3 copies L bytes from it as it
// stands. Every copy moves the old cursor on by L.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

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

// The instructions in order, as a streamed rebuild reads them while they inflate.
class InstructionReader {
 public:
  virtual ~InstructionReader() = default;
  // Exactly `count` bytes, or false when the instructions end (or cannot be read) first.
  virtual bool Read(uint8_t* buffer, size_t count) = 0;
  // Instruction bytes read so far.
  virtual uint64_t Position() const = 0;
};

// The old payload of a streamed rebuild: copies may start anywhere in it.
class OldPayloadReader {
 public:
  virtual ~OldPayloadReader() = default;
  // Exactly `count` bytes from `position`; the caller keeps within the payload's length.
  virtual bool ReadAt(uint64_t position, uint8_t* buffer, size_t count) = 0;
};

// A buffer's instructions or old payload, for held data and tests.
class MemoryInstructions : public InstructionReader {
 public:
  MemoryInstructions(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  bool Read(uint8_t* buffer, size_t count) override;
  uint64_t Position() const override { return position_; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t position_ = 0;
};
class MemoryOldPayload : public OldPayloadReader {
 public:
  explicit MemoryOldPayload(const uint8_t* data) : data_(data) {}
  bool ReadAt(uint64_t position, uint8_t* buffer, size_t count) override;

 private:
  const uint8_t* data_;
};

// Takes the next piece of a rebuilt payload; false stops the rebuild.
using DiffSink = std::function<bool(const uint8_t* data, size_t length)>;

// What a streamed application of instructions is told.
struct DiffStreamTarget {
  uint64_t old_length = 0;
  // Where copies are read; null for a first pass that only checks the instructions and counts
  // what they produce (nothing is read from the old payload or handed to `sink`).
  OldPayloadReader* old = nullptr;
  // The first `output_length` bytes produced go to `sink`, the rest is only counted.
  uint64_t output_length = 0;
  DiffSink sink;
  DiffProgress progress;
  uint32_t instructions_length = 0;  // reported to `progress` as code 0
};

// PerformDiff for payloads of any length: instructions read as they come, copies read from
// `old` through a small buffer, output handed on in pieces of at most 64 KiB. The same commands
// succeed or fail as in PerformDiff; `produced` is what they append whether or not it fits the
// output, which is DiffOutputBound's count when they apply. False as soon as a command fails or
// the sink refuses a piece; progress as PerformDiff reports it.
bool ApplyDiffStream(InstructionReader& instructions, const DiffStreamTarget& target, uint64_t* produced);

}  // namespace vrq
