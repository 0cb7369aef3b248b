// The load order of a driver group: the bytes of its value under the system's GroupOrderList,
// a 32-bit little-endian count n followed by n 32-bit tags. The group's drivers start in the
// order in which their tags appear. Portable: the bytes come from and go to the registry on
// Windows (system/group_order_win.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace vrq {

// The first tag handed to a driver the engine places: well above the small numbers Windows and
// other installers give.
constexpr uint32_t kFirstOwnDriverTag = 0x10000000;

// The tags the value lists. A count larger than the bytes hold (a damaged or hostile value)
// gives the whole tags the bytes hold; tags stored after the count's end are not in the list;
// a value too short for the count is empty.
std::vector<uint32_t> ReadGroupOrderTags(const std::vector<uint8_t>& value);

// The value for a list: its count, then its tags.
std::vector<uint8_t> GroupOrderValue(const std::vector<uint32_t>& tags);

// The smallest tag from kFirstOwnDriverTag upward that the list does not hold.
uint32_t FirstFreeDriverTag(const std::vector<uint32_t>& tags);

// Places `tag` right after the first `anchor` in the list; false (the list unchanged) when the
// anchor is not there.
bool InsertTagAfter(std::vector<uint32_t>& tags, uint32_t anchor, uint32_t tag);

// Takes every `tag` out of the list; false (the list unchanged) when it held none.
bool RemoveTag(std::vector<uint32_t>& tags, uint32_t tag);

}  // namespace vrq
