/*
 * Reads self-relative security descriptors and their access lists into owner, flags and entries.
 * It decides whether any allow entry gives folder write rights to someone outside a trusted set.
 * It also builds a protected descriptor that grants full, inherited access only to the given
 * holders. Entries are located by SplitAccessListEntries, and identifiers are measured by
 * SidLength. An entry's identifier is read only for allow and deny types.
 */
#include "system/access_lists.h"

#include <algorithm>

namespace vrq {
namespace {

constexpr uint16_t kSeDaclPresent = 0x0004;
constexpr uint16_t kSeDaclProtected = 0x1000;
constexpr uint16_t kSeSelfRelative = 0x8000;
// Revision, padding byte, u16 control, then four u32 offsets for the owner, group, system list and
// access list: 20 bytes in all.
constexpr size_t kDescriptorHeader = 20;
constexpr size_t kAceHeader = 4;
// Allowed-callback entries share the plain layout; object entries carry flags and GUIDs first.
constexpr uint8_t kAceAllowedObject = 5;
constexpr uint8_t kAceAllowedCallback = 9;
constexpr uint8_t kAceAllowedCallbackObject = 11;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

bool IsAllow(uint8_t type) {
  return type == kAceAllowed || type == kAceAllowedCallback || type == kAceAllowedObject ||
         type == kAceAllowedCallbackObject;
}

// Where the identifier of an entry starts, counted from the entry's mask.
bool SidOffsetAfterMask(uint8_t type, const uint8_t* body, size_t size, size_t* offset) {
  // Plain and callback entries have the mask followed directly by the identifier.
  if (type != kAceAllowedObject && type != kAceAllowedCallbackObject) {
    *offset = 4;
    return size >= 4;
  }
  if (size < 8) return false;
  const uint32_t object_flags = U32(body + 4);
  *offset = 8 + ((object_flags & 1) ? 16 : 0) + ((object_flags & 2) ? 16 : 0);
  return size >= *offset;
}

}  // namespace

SidBytes LocalSystemSid() { return MakeSid(5, {18}); }
SidBytes AdministratorsSid() { return MakeSid(5, {32, 544}); }

bool ParseAccessList(const uint8_t* data, size_t size, std::vector<AccessEntry>* entries) {
  entries->clear();
  std::vector<AccessEntryBytes> blocks;
  if (!SplitAccessListEntries(data, size, &blocks)) return false;
  for (const AccessEntryBytes& block : blocks) {
    // Every entry weighed here has a mask after its header.
    if (block.size() < kAceHeader + 4) return false;
    const uint8_t* ace = block.data();
    const size_t ace_size = block.size();
    AccessEntry entry;
    entry.type = ace[0];
    entry.flags = ace[1];
    entry.mask = U32(ace + kAceHeader);
    // Other entry types keep only their type, flags and mask, and have an empty identifier.
    if (IsAllow(entry.type) || entry.type == kAceDenied) {
      const uint8_t* body = ace + kAceHeader;
      const size_t body_size = ace_size - kAceHeader;
      size_t sid_offset = 0;
      if (!SidOffsetAfterMask(entry.type, body, body_size, &sid_offset)) return false;
      const size_t sid_length = SidLength(body + sid_offset, body_size - sid_offset);
      if (sid_length == 0) return false;
      entry.sid.assign(body + sid_offset, body + sid_offset + sid_length);
    }
    entries->push_back(entry);
  }
  return true;
}

bool ParseSecurityDescriptor(const uint8_t* data, size_t size, SecurityView* view) {
  *view = SecurityView();
  // The first byte must be revision 1, and only the self-relative form with offsets is read.
  if (!data || size < kDescriptorHeader || data[0] != 1) return false;
  const uint16_t control = U16(data + 2);
  if (!(control & kSeSelfRelative)) return false;
  const size_t owner = U32(data + 4);
  const size_t dacl = U32(data + 16);
  // An offset of zero means the descriptor has no owner. The group and system list are not read.
  if (owner != 0) {
    if (owner >= size) return false;
    const size_t length = SidLength(data + owner, size - owner);
    if (length == 0) return false;
    view->owner.assign(data + owner, data + owner + length);
  }
  // A present flag with a zero offset is treated as having no access list.
  view->dacl_present = (control & kSeDaclPresent) != 0 && dacl != 0;
  view->dacl_protected = (control & kSeDaclProtected) != 0;
  if (!view->dacl_present) return true;
  if (dacl >= size) return false;
  return ParseAccessList(data + dacl, size - dacl, &view->dacl);
}

bool OthersMayWrite(const SecurityView& view, const std::vector<SidBytes>& trusted) {
  // Without an access list, the folder is counted as writable by anyone.
  if (!view.dacl_present) return true;
  for (const AccessEntry& entry : view.dacl) {
    // Inherit-only entries apply only to children, not to the folder itself, so they are skipped.
    // Deny entries are not weighed.
    if (!IsAllow(entry.type) || (entry.flags & kAceInheritOnly)) continue;
    if ((entry.mask & kFolderWriteRights) == 0) continue;
    // An allow entry without a readable identifier cannot be matched against the trusted set, so
    // it counts as someone else.
    if (entry.sid.empty()) return true;
    if (std::find(trusted.begin(), trusted.end(), entry.sid) == trusted.end()) return true;
  }
  return false;
}

std::vector<uint8_t> PrivateFolderDescriptor(const std::vector<SidBytes>& holders) {
  std::vector<SidBytes> distinct;
  // Keeps only holders whose bytes form exactly one well-formed identifier, and each holder only
  // once.
  for (const SidBytes& sid : holders)
    if (SidLength(sid.data(), sid.size()) == sid.size() &&
        std::find(distinct.begin(), distinct.end(), sid) == distinct.end())
      distinct.push_back(sid);

  std::vector<AccessEntryBytes> entries;
  for (const SidBytes& sid : distinct)
    entries.push_back(EncodeAccessEntry(kAceAllowed, kAceObjectInherit | kAceContainerInherit,
                                        kFileAllAccess, sid.data(), sid.size()));
  const std::vector<uint8_t> acl = JoinAccessList(entries);
  std::vector<uint8_t> out = {1, 0};
  // The protected flag stops entries inherited from the parent folder from being added, so only
  // the entries written here apply.
  Put16(&out, kSeSelfRelative | kSeDaclPresent | kSeDaclProtected);
  Put32(&out, 0);                  // owner
  Put32(&out, 0);                  // group
  Put32(&out, 0);                  // system access list
  Put32(&out, kDescriptorHeader);  // the access list follows the header
  out.insert(out.end(), acl.begin(), acl.end());
  return out;
}

}  // namespace vrq
