#include "base/access_list_bytes.h"

namespace vrq {
namespace {

constexpr uint8_t kSidRevision = 1;
constexpr uint8_t kAclRevision = 2;
constexpr uint8_t kAclRevisionWithObjects = 4;
constexpr size_t kListHeaderBytes = 8;
constexpr size_t kEntryHeaderBytes = 4;
constexpr size_t kMaxListBytes = 0xFFFF;

uint16_t ReadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

void WriteU16(uint8_t* at, size_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

SidBytes MakeSid(uint8_t authority, const std::vector<uint32_t>& sub_authorities) {
  SidBytes sid = {kSidRevision, static_cast<uint8_t>(sub_authorities.size()), 0, 0, 0, 0, 0,
                  authority};
  for (uint32_t sub : sub_authorities)
    for (int shift = 0; shift < 32; shift += 8) sid.push_back(static_cast<uint8_t>(sub >> shift));
  return sid;
}

size_t SidLength(const uint8_t* data, size_t available) {
  if (!data || available < 8 || data[0] != kSidRevision || data[1] > 15) return 0;
  const size_t length = 8 + 4 * static_cast<size_t>(data[1]);
  return length <= available ? length : 0;
}

AccessEntryBytes EncodeAccessEntry(uint8_t type, uint8_t flags, uint32_t mask, const uint8_t* sid,
                                   size_t sid_length) {
  const size_t size = (kEntryHeaderBytes + 4 + sid_length + 3) & ~static_cast<size_t>(3);
  AccessEntryBytes entry(size, 0);
  entry[0] = type;
  entry[1] = flags;
  WriteU16(&entry[2], size);
  for (int i = 0; i < 4; ++i) entry[4 + i] = static_cast<uint8_t>(mask >> (8 * i));
  for (size_t i = 0; i < sid_length; ++i) entry[8 + i] = sid[i];
  return entry;
}

bool SplitAccessListEntries(const uint8_t* list, size_t length,
                            std::vector<AccessEntryBytes>* entries) {
  entries->clear();
  if (!list || length < kListHeaderBytes) return false;
  const size_t size = ReadU16(list + 2);
  const size_t count = ReadU16(list + 4);
  if (size < kListHeaderBytes || size > length) return false;
  size_t at = kListHeaderBytes;
  for (size_t i = 0; i < count; ++i) {
    if (size - at < kEntryHeaderBytes) return false;
    const size_t entry_size = ReadU16(list + at + 2);
    if (entry_size < kEntryHeaderBytes || entry_size > size - at) return false;
    entries->emplace_back(list + at, list + at + entry_size);
    at += entry_size;
  }
  return true;
}

bool SplitAccessList(const uint8_t* list, size_t length, std::vector<AccessEntryBytes>* entries) {
  entries->clear();
  if (!list || length < kListHeaderBytes ||
      (list[0] != kAclRevision && list[0] != kAclRevisionWithObjects))
    return false;
  return SplitAccessListEntries(list, length, entries);
}

std::vector<uint8_t> JoinAccessList(const std::vector<AccessEntryBytes>& entries,
                                    uint8_t revision) {
  size_t size = kListHeaderBytes;
  for (const AccessEntryBytes& entry : entries) size += entry.size();
  size = (size + 3) & ~static_cast<size_t>(3);
  if (size > kMaxListBytes || entries.size() > 0xFFFF) return {};
  std::vector<uint8_t> list(size, 0);
  list[0] = revision;
  WriteU16(&list[2], size);
  WriteU16(&list[4], entries.size());
  size_t at = kListHeaderBytes;
  for (const AccessEntryBytes& entry : entries) {
    for (uint8_t byte : entry) list[at++] = byte;
  }
  return list;
}

std::vector<uint8_t> AppendAccessEntries(const uint8_t* list, size_t length,
                                         const std::vector<AccessEntryBytes>& added) {
  std::vector<AccessEntryBytes> entries;
  if (list && !SplitAccessList(list, length, &entries)) return {};
  entries.insert(entries.end(), added.begin(), added.end());
  return JoinAccessList(entries, list ? list[0] : kAclRevision);
}

bool RemoveAccessEntries(const uint8_t* list, size_t length,
                         const std::vector<AccessEntryBytes>& removed, std::vector<uint8_t>* result,
                         size_t* removed_count) {
  *removed_count = 0;
  std::vector<AccessEntryBytes> entries;
  if (!SplitAccessList(list, length, &entries)) return false;
  for (const AccessEntryBytes& entry : removed) {
    for (size_t i = entries.size(); i-- > 0;) {
      if (entries[i] == entry) {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        ++*removed_count;
        break;
      }
    }
  }
  *result = JoinAccessList(entries, list[0]);
  return !result->empty();
}

}  // namespace vrq
