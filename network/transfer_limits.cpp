#include "network/transfer_limits.h"

#include <algorithm>

namespace vrq {

uint32_t RequestDeadlineMs(const TransferLimits& limits, int64_t size) {
  constexpr int64_t kMostMs = 0xFFFFFFFF;
  const int64_t rate = std::max<int64_t>(limits.slowest_bytes_per_second, 1);
  const int64_t bytes = std::max<int64_t>(size, 0);
  // Milliseconds of the size at the slowest rate, rounded up, without overflow.
  const int64_t transfer_ms =
      bytes / rate * 1000 + ((bytes % rate) * 1000 + rate - 1) / rate;
  return static_cast<uint32_t>(std::min(kMostMs, limits.deadline_base_ms + std::min(transfer_ms, kMostMs)));
}

}  // namespace vrq
