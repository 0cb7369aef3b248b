#include "update/extract_one_file.h"

#include <algorithm>

namespace vrq {
namespace {

// In 64 bits: a table row near 4 GiB must not wrap around into the payload.
uint64_t EndOf(const FileRange& range) { return uint64_t{range.offset} + range.size; }

}  // namespace

PayloadSplitter::PayloadSplitter(std::vector<FileRange> ranges, RangeCalls calls)
    : ranges_(std::move(ranges)), calls_(std::move(calls)), order_(ranges_.size()) {
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  std::stable_sort(order_.begin(), order_.end(), [this](size_t a, size_t b) {
    const FileRange &x = ranges_[a], &y = ranges_[b];
    return x.offset != y.offset ? x.offset < y.offset : x.size < y.size;
  });
  for (size_t i = 1; i < order_.size() && overlapping_ < 0; ++i)
    if (ranges_[order_[i]].offset < EndOf(ranges_[order_[i - 1]]))
      overlapping_ = static_cast<int>(order_[i]);
}

bool PayloadSplitter::Take(const uint8_t* data, size_t size) {
  if (overlapping_ >= 0) return false;
  const uint64_t start = position_, stop = position_ + size;
  for (;;) {
    // Ranges that start here begin before any of their bytes pass; empty ones end at once.
    while (!open_ && next_ < order_.size() && Next().offset == position_) {
      if (!calls_.begin(order_[next_])) return false;
      if (Next().size != 0) {
        open_ = true;
        break;
      }
      if (!calls_.end(order_[next_])) return false;
      ++next_;
    }
    if (position_ == stop) return true;
    if (!open_) {
      // Bytes no file needs are passed over up to the next range or the block's end.
      position_ = next_ < order_.size() ? std::min<uint64_t>(stop, Next().offset) : stop;
      continue;
    }
    const FileRange& range = Next();
    const uint64_t in_range = position_ - range.offset;
    const uint64_t piece = std::min<uint64_t>(
        {stop - position_, EndOf(range) - position_,
         kExtractPieceBytes - in_range % kExtractPieceBytes});
    if (!calls_.piece(order_[next_], data + (position_ - start), static_cast<size_t>(piece)))
      return false;
    position_ += piece;
    if (position_ == EndOf(range)) {
      open_ = false;
      if (!calls_.end(order_[next_])) return false;
      ++next_;
    }
  }
}

bool PayloadSplitter::Finish() {
  if (!Take(nullptr, 0)) return false;
  return next_ == order_.size();
}

int PayloadSplitter::current() const {
  return next_ < order_.size() ? static_cast<int>(order_[next_]) : -1;
}

}  // namespace vrq
