#include "system/group_order.h"

#include <algorithm>

namespace vrq {
namespace {

uint32_t ReadLittleEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void AppendLittleEndian32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

bool Holds(const std::vector<uint32_t>& tags, uint32_t tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace

std::vector<uint32_t> ReadGroupOrderTags(const std::vector<uint8_t>& value) {
  std::vector<uint32_t> tags;
  if (value.size() < 4) return tags;
  const uint32_t count = ReadLittleEndian32(value.data());
  // The count is the value's own word: never read past the bytes it came with.
  const size_t held = (value.size() - 4) / 4;
  const size_t n = std::min<size_t>(count, held);
  tags.reserve(n);
  for (size_t i = 0; i < n; ++i) tags.push_back(ReadLittleEndian32(value.data() + 4 + 4 * i));
  return tags;
}

std::vector<uint8_t> GroupOrderValue(const std::vector<uint32_t>& tags) {
  std::vector<uint8_t> value;
  value.reserve(4 + 4 * tags.size());
  AppendLittleEndian32(value, static_cast<uint32_t>(tags.size()));
  for (uint32_t tag : tags) AppendLittleEndian32(value, tag);
  return value;
}

uint32_t FirstFreeDriverTag(const std::vector<uint32_t>& tags) {
  // The list holds fewer tags than there are numbers above the start: this ends.
  uint32_t tag = kFirstOwnDriverTag;
  while (Holds(tags, tag)) ++tag;
  return tag;
}

bool InsertTagAfter(std::vector<uint32_t>& tags, uint32_t anchor, uint32_t tag) {
  const auto at = std::find(tags.begin(), tags.end(), anchor);
  if (at == tags.end()) return false;
  tags.insert(at + 1, tag);
  return true;
}

bool RemoveTag(std::vector<uint32_t>& tags, uint32_t tag) {
  const auto end = std::remove(tags.begin(), tags.end(), tag);
  if (end == tags.end()) return false;
  tags.erase(end, tags.end());
  return true;
}

}  // namespace vrq
