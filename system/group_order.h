// The load order of a driver group: the bytes of its value under the system's GroupOrderList,
// a 32-bit little-endian count n followed by n 32-bit tags. The group's drivers start in the
// order in which their tags appear. Portable: the bytes come from and go to the registry on
// Windows (system/group_order_win.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/setup_log.h"

namespace vrq {

extern const char kGroupOrderListKey[];  // under HKEY_LOCAL_MACHINE

// A driver without a "Tag" that serves as an anchor is given this one.
constexpr uint32_t kUntaggedAnchorTag = 219;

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

// The NT family's load order (elsewhere both do nothing). Drivers are named by their keys under
// "SYSTEM\CurrentControlSet\Services", where each one's "Tag" is its place in its group.
// (Windows only.)
//
// Gives `driver` a new tag, right after `anchor`'s in the group's list, and writes it as the
// driver's "Tag". An anchor without a tag gets kUntaggedAnchorTag (written when its key exists);
// a group without a list gets one of the anchor and the driver (REG_BINARY); a list without the
// anchor stays as it was. 0; failures to write are logged.
uint32_t AddToGroupOrder(SetupLog& log, uint32_t os_flags, const std::string& group,
                         const std::string& anchor, const std::string& driver);

// Takes the driver's tag out of the group's list; a list without it is not touched. 0.
uint32_t RemoveFromGroupOrder(SetupLog& log, uint32_t os_flags, const std::string& group,
                              const std::string& driver);

}  // namespace vrq
