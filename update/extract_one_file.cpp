#include "update/extract_one_file.h"

#include <algorithm>

namespace vrq {

bool ExtractOneFile(const std::vector<uint8_t>& payload, uint32_t offset, uint32_t size,
                    const PieceWriter& write) {
  // In 64 bits: a table row near 4 GiB must not wrap around into the payload.
  if (static_cast<uint64_t>(offset) + size > payload.size()) return false;
  for (size_t done = 0; done < size;) {
    const size_t piece = std::min<size_t>(size - done, kExtractPieceBytes);
    if (!write(payload.data() + offset + done, piece)) return false;
    done += piece;
  }
  return true;
}

}  // namespace vrq
