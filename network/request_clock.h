// The time bounds of one request of the socket engine, on a wrapping 32-bit millisecond tick
// count: the idle time (no byte moved) and the deadline of the whole request, whichever ends
// first. Portable: the caller passes the ticks.
#pragma once

#include <cstdint>

namespace vrq {

class RequestClock {
 public:
  // The request begins at `now` (before its connect) and may last `deadline_ms`; no byte may
  // be missing for longer than `idle_ms`.
  void Start(uint32_t now, uint32_t idle_ms, uint32_t deadline_ms) {
    start_ = last_activity_ = now;
    idle_ms_ = idle_ms;
    deadline_ms_ = deadline_ms;
  }
  // Bytes moved at `now`: the idle time starts again.
  void Moved(uint32_t now) { last_activity_ = now; }
  // Milliseconds until the nearer bound; 0 when one has passed.
  uint32_t Left(uint32_t now) const {
    const uint32_t idle = Remaining(now - last_activity_, idle_ms_);
    const uint32_t whole = Remaining(now - start_, deadline_ms_);
    return idle < whole ? idle : whole;
  }

 private:
  static uint32_t Remaining(uint32_t elapsed, uint32_t bound) {
    return elapsed < bound ? bound - elapsed : 0;
  }

  uint32_t start_ = 0;
  uint32_t last_activity_ = 0;
  uint32_t idle_ms_ = 0;
  uint32_t deadline_ms_ = 0;
};

}  // namespace vrq
