// Access lists and security identifiers as the system stores them, read and edited as bytes
// with no Windows header: the update service adds entries to the window station's and desktop's
// lists for the time its program runs and must take out those entries and no others, and the
// storage folder's checks weigh the entries of a folder's list. A list is an 8-byte header
// (revision, a zero byte, the list's size, the entry count, two zero bytes; little-endian), then
// the entries, each starting with its type, flags and size. Edits write revision 2 lists;
// revision 4 (lists with object entries) is kept as it stands when edited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrq {

using AccessEntryBytes = std::vector<uint8_t>;
using SidBytes = std::vector<uint8_t>;

// S-1-<authority>-<sub authorities...>.
SidBytes MakeSid(uint8_t authority, const std::vector<uint32_t>& sub_authorities);

// The length of the identifier at `data` (8 bytes and 4 per sub authority), or 0 when the bytes
// are not a whole identifier of revision 1.
size_t SidLength(const uint8_t* data, size_t available);

// An allowed (type 0) or denied (type 1) entry: type, flags, size, mask, then the identifier's
// bytes, padded with zeros to a multiple of four.
AccessEntryBytes EncodeAccessEntry(uint8_t type, uint8_t flags, uint32_t mask, const uint8_t* sid,
                                   size_t sid_length);

// The entries of a list of any revision, each as its bytes. False when the list is malformed:
// shorter than its header or its stated size, or with an entry that is shorter than an entry
// header or runs past the list.
bool SplitAccessListEntries(const uint8_t* list, size_t length,
                            std::vector<AccessEntryBytes>* entries);
// The same for the lists that are edited here: false also for a revision other than 2 or 4.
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
