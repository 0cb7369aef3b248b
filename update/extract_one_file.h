// Writing program files out of a program package's payload as it inflates: one pass hands every
// file its own bytes, in the order of the files' places in the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vrq {

// Pieces small enough that the progress display moves through a large file.
constexpr size_t kExtractPieceBytes = 64 * 1024;

// Where one file lies in a payload.
struct FileRange {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// What the splitter asks of its user, each with the range's index in the list it was given;
// false from any of them stops the pass.
struct RangeCalls {
  std::function<bool(size_t range)> begin;  // before the first byte passes (also when empty)
  // The range's bytes in order, in pieces that never cross a multiple of kExtractPieceBytes
  // counted from the range's start.
  std::function<bool(size_t range, const uint8_t* data, size_t size)> piece;
  std::function<bool(size_t range)> end;  // after the last byte
};

// Cuts a payload arriving in blocks into the ranges of several files. The ranges are served in
// the order of their offsets (equal offsets: the empty one first, then the list's order), one
// at a time: a range ends before the next begins. A table whose ranges share bytes cannot be
// served in one pass and is refused before anything is handed on.
class PayloadSplitter {
 public:
  PayloadSplitter(std::vector<FileRange> ranges, RangeCalls calls);

  // The index of a range that shares bytes with one before it in payload order (an empty range
  // inside another's bytes counts), or -1 when they are all apart.
  int overlapping() const { return overlapping_; }
  // Takes the next block of the payload. False when a call refused, or the ranges overlap.
  bool Take(const uint8_t* data, size_t size);
  // After the last block: the empty ranges at the very end begin and end. False when a call
  // refused or a range reaches beyond the payload (it never ends; it may have begun).
  bool Finish();
  // The range at hand: the one begun and not ended, else the next to begin; -1 when all are
  // done.
  int current() const;

 private:
  const FileRange& Next() const { return ranges_[order_[next_]]; }

  std::vector<FileRange> ranges_;
  RangeCalls calls_;
  std::vector<size_t> order_;  // indices into ranges_ by offset
  size_t next_ = 0;            // in order_: the range begun or to begin
  bool open_ = false;          // order_[next_] has begun
  uint64_t position_ = 0;      // payload bytes taken
  int overlapping_ = -1;
};

}  // namespace vrq
