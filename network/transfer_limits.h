// How long a request may wait and how much it may receive. A server that stops answering, or
// never stops sending, must end as a broken connection within a bound, so that an unattended
// run moves on to the next server and finishes (network/README.md gives the longest run).
#pragma once

#include <cstdint>

namespace vrq {

struct TransferLimits {
  // No byte received (or no send accepted) for this long ends the attempt. Three quarters of a
  // minute: long enough for a slow line or a busy server, short enough that a run against
  // silent servers ends within ten minutes (README.md: "Unattended runs").
  uint32_t idle_ms = 45 * 1000;
  // One request may last this long, plus the time its size takes at the slowest rate; a server
  // that trickles a byte now and then never ends otherwise.
  uint32_t deadline_base_ms = 2 * 60 * 1000;
  uint32_t slowest_bytes_per_second = 2048;
};

// The most milliseconds a request for at most `size` bytes may last (clamped to 49 days).
uint32_t RequestDeadlineMs(const TransferLimits& limits, int64_t size);

// The most bytes accepted for a file whose size is not known before it is fetched. A stamp
// holds one decimal number. The server lists, the catalogue and the additional-files list
// are tens of KiB today; the limit leaves them room to grow twenty-fold and more.
constexpr int64_t kStampSizeLimit = 256;
constexpr int64_t kListSizeLimit = 4 * 1024 * 1024;

}  // namespace vrq
