// A group's load-order value built byte by byte in tests, apart from the code that writes it.
#pragma once

#include <cstdint>
#include <vector>

namespace vrq {
namespace test {

// The given count word (little-endian), then the tags, then any extra bytes.
inline std::vector<uint8_t> GroupOrderValue(uint32_t count, const std::vector<uint32_t>& tags,
                                            const std::vector<uint8_t>& extra = {}) {
  std::vector<uint8_t> value;
  auto put = [&](uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) value.push_back(static_cast<uint8_t>(v >> shift));
  };
  put(count);
  for (uint32_t tag : tags) put(tag);
  value.insert(value.end(), extra.begin(), extra.end());
  return value;
}

}  // namespace test
}  // namespace vrq
