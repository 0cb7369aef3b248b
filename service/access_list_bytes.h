// Access lists as the system stores them, edited as bytes: the update service adds entries to
// the window station's and desktop's lists for the time its program runs and must take out
// those entries and no others. Revision 2 lists only: an 8-byte header (revision, a zero byte,
// the list's size, the entry count, two zero bytes; little-endian), then the entries, each
// starting with its type, flags and size. Revision 4 (lists with object entries) is kept as it
// stands when edited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrq {

using AccessEntryBytes = std::vector<uint8_t>;

// An allowed (type 0) or denied (type 1) entry: type, flags, size, mask, then the identifier's
// bytes, padded with zeros to a multiple of four.
AccessEntryBytes EncodeAccessEntry(uint8_t type, uint8_t flags, uint32_t mask, const uint8_t* sid,
                                   size_t sid_length);

// The entries of a list, each as its bytes. False when the list is malformed: shorter than its
// header or its stated size, of a revision other than 2 or 4, or with an entry that is shorter
// than an entry header or runs past the list.
bool SplitAccessList(const uint8_t* list, size_t length, std::vector<AccessEntryBytes>* entries);

// A list holding `entries` in their order; empty when it would exceed the 64 KiB a list can have.
std::vector<uint8_t> JoinAccessList(const std::vector<AccessEntryBytes>& entries,
                                    uint8_t revision = 2);

// `list` (null: none yet) with `added` after its own entries. Empty when the list is malformed
// or the result too large.
std::vector<uint8_t> AppendAccessEntries(const uint8_t* list, size_t length,
                                         const std::vector<AccessEntryBytes>& added);

// `list` without one instance of each of `removed` (the last one with the very same bytes):
// two requests that added equal entries each take out their own. An entry not found is left
// out of the count. False when the list is malformed.
bool RemoveAccessEntries(const uint8_t* list, size_t length,
                         const std::vector<AccessEntryBytes>& removed, std::vector<uint8_t>* result,
                         size_t* removed_count);

}  // namespace vrq
