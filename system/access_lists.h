// Security descriptors, access lists and identifiers read and written as the raw bytes Windows
// keeps them in (self-relative form, little-endian), so that the rules about who may write a
// folder are plain code with native tests. No Windows header is needed here; the list's bytes
// are split into entries as base/access_list_bytes.h does for the update service's edits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/access_list_bytes.h"

namespace vrq {

// S-1-5-18 and S-1-5-32-544.
SidBytes LocalSystemSid();
SidBytes AdministratorsSid();

// The rights of an access entry that let its holder put something into a folder, take
// something out of it, or change who may: add file, add subfolder, delete child, delete,
// write DAC, write owner, generic write and generic all.
constexpr uint32_t kFolderWriteRights = 0x00000002u | 0x00000004u | 0x00000040u | 0x00010000u |
                                        0x00040000u | 0x00080000u | 0x40000000u | 0x10000000u;
// Full control of a file or folder (FILE_ALL_ACCESS).
constexpr uint32_t kFileAllAccess = 0x001F01FFu;

constexpr uint8_t kAceAllowed = 0;
constexpr uint8_t kAceDenied = 1;
constexpr uint8_t kAceObjectInherit = 0x01;
constexpr uint8_t kAceContainerInherit = 0x02;
constexpr uint8_t kAceInheritOnly = 0x08;

struct AccessEntry {
  uint8_t type = kAceAllowed;
  uint8_t flags = 0;
  uint32_t mask = 0;
  SidBytes sid;
};

// What a self-relative security descriptor holds of interest here.
struct SecurityView {
  SidBytes owner;               // empty: none given
  bool dacl_present = false;    // false: a null access list, which lets everyone do anything
  bool dacl_protected = false;  // entries of the parent are not inherited
  std::vector<AccessEntry> dacl;
};

// False when the bytes are not a self-relative descriptor or an access list in it is broken.
bool ParseSecurityDescriptor(const uint8_t* data, size_t size, SecurityView* view);
// The entries of an access list (ACL header and entries); false when it is broken. Entries of
// types other than allow and deny keep their type and mask with an empty identifier.
bool ParseAccessList(const uint8_t* data, size_t size, std::vector<AccessEntry>* entries);

// Whether an account outside `trusted` may add, remove or replace entries of the folder whose
// descriptor this is, or change its access list: a null access list, or an allow entry that is
// not inherit-only and grants any of kFolderWriteRights to another identifier. Deny entries are
// not weighed (an entry that grants is enough to call the folder open), and an allow entry this
// code cannot read counts as granting.
bool OthersMayWrite(const SecurityView& view, const std::vector<SidBytes>& trusted);

// A self-relative descriptor with only a protected access list: full control for each of the
// identifiers (duplicates once), inherited by files and subfolders. No owner or group: the
// system gives the creator's default ones.
std::vector<uint8_t> PrivateFolderDescriptor(const std::vector<SidBytes>& holders);

}  // namespace vrq
