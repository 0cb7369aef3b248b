// How much the library engine asks for in each read of a body. Every read through the library
// costs a round trip of its own (under some versions far more than the bytes it moves), so on a
// fast line reads should be large; on a slow one a large read would hold the progress display
// still for minutes, so there each read takes only what has arrived. The next read is sized to
// what the line gave in about a tenth of a second, growing at most twofold per read.
#pragma once

#include <cstdint>

namespace vrq {

class ReadSize {
 public:
  static constexpr uint64_t kTargetMs = 100;
  // Below this, reading blind saves nothing worth a stalled display.
  static constexpr uint32_t kSmallest = 16 * 1024;

  explicit ReadSize(uint32_t largest) : largest_(largest < kSmallest ? kSmallest : largest) {}

  // Whether the next read takes just what has arrived (asked of the library first) rather than
  // a block of size().
  bool TakesWhatArrived() const { return size_ == 0; }
  uint32_t size() const { return size_; }

  // Records a read step (the asking included) that got `got` bytes in `ms` milliseconds.
  void Took(uint32_t got, uint32_t ms) {
    const uint64_t at_rate = static_cast<uint64_t>(got) * kTargetMs / (ms ? ms : 1);
    uint64_t next = 2 * static_cast<uint64_t>(size_ < kSmallest ? kSmallest : size_);
    if (at_rate < next) next = at_rate;
    if (largest_ < next) next = largest_;
    size_ = next < kSmallest ? 0 : static_cast<uint32_t>(next);
  }

 private:
  uint32_t largest_;
  uint32_t size_ = 0;  // 0: take what has arrived
};

}  // namespace vrq
