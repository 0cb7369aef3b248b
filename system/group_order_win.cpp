#include <windows.h>

#include "config/os_flags.h"
#include "system/group_order.h"
#include "system/handles.h"
#include "system/registry_values.h"

namespace vrq {

const char kGroupOrderListKey[] = "SYSTEM\\CurrentControlSet\\Control\\GroupOrderList";

namespace {

std::string ServiceKey(const std::string& name) {
  return "SYSTEM\\CurrentControlSet\\Services\\" + name;
}

struct GroupValue {
  uint32_t error = 0;  // of reading; ERROR_FILE_NOT_FOUND when there is no list
  DWORD type = REG_BINARY;
  std::vector<uint8_t> bytes;
};

GroupValue ReadGroupValue(const std::string& group) {
  GroupValue value;
  RegKey key;
  LONG rc = key.Open(HKEY_LOCAL_MACHINE, kGroupOrderListKey, KEY_QUERY_VALUE);
  // The value may grow between asking its size and reading it: ask again then.
  for (int attempt = 0; rc == ERROR_SUCCESS && attempt < 3; ++attempt) {
    DWORD size = 0;
    rc = RegQueryValueExA(key.get(), group.c_str(), nullptr, &value.type, nullptr, &size);
    if (rc != ERROR_SUCCESS) break;
    value.bytes.resize(size + 1);
    rc = RegQueryValueExA(key.get(), group.c_str(), nullptr, &value.type, value.bytes.data(),
                          &size);
    value.bytes.resize(size);
    if (rc != ERROR_MORE_DATA) break;
  }
  value.error = static_cast<uint32_t>(rc);
  return value;
}

void WriteGroupValue(SetupLog& log, const std::string& group, DWORD type,
                     const std::vector<uint32_t>& tags) {
  if (CreateKey(log, HKEY_LOCAL_MACHINE, kGroupOrderListKey) != 0) return;
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kGroupOrderListKey, KEY_SET_VALUE) != ERROR_SUCCESS) {
    log.LogJoined(lvl::min, cat::registry, "Cannot open reg. key:", kGroupOrderListKey);
    return;
  }
  const std::vector<uint8_t> bytes = GroupOrderValue(tags);
  if (RegSetValueExA(key.get(), group.c_str(), 0, type, bytes.data(),
                     static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS)
    log.LogJoined(lvl::min, cat::registry, "Cannot set reg. key:", kGroupOrderListKey);
}

}  // namespace

uint32_t AddToGroupOrder(SetupLog& log, uint32_t os_flags, const std::string& group,
                         const std::string& anchor, const std::string& driver) {
  if (!TestOsFlag(os_flags, kOsNt)) return 0;
  GroupValue value = ReadGroupValue(group);
  // A list that is there but cannot be read is not replaced by a new one.
  if (value.error != 0 && value.error != ERROR_FILE_NOT_FOUND) {
    log.Log(lvl::min, cat::registry, "Cannot get reg. key:%s\\%s, error code:0x%08X",
            kGroupOrderListKey, group.c_str(), static_cast<unsigned>(value.error));
    return 0;
  }

  uint32_t anchor_tag = 0;
  if (GetRegDword(log, HKEY_LOCAL_MACHINE, ServiceKey(anchor), "Tag", &anchor_tag, false) != 0) {
    anchor_tag = kUntaggedAnchorTag;
    // A driver that is not installed gets no key of ours.
    if (KeyOrValueExists(HKEY_LOCAL_MACHINE, ServiceKey(anchor), nullptr))
      SetRegDword(log, HKEY_LOCAL_MACHINE, ServiceKey(anchor), "Tag", anchor_tag, true);
  }

  const bool created = value.error == ERROR_FILE_NOT_FOUND;
  std::vector<uint32_t> tags =
      created ? std::vector<uint32_t>{anchor_tag} : ReadGroupOrderTags(value.bytes);
  const uint32_t tag = FirstFreeDriverTag(tags);
  if (InsertTagAfter(tags, anchor_tag, tag))
    WriteGroupValue(log, group, created ? REG_BINARY : value.type, tags);
  SetRegDword(log, HKEY_LOCAL_MACHINE, ServiceKey(driver), "Tag", tag, true);
  return 0;
}

uint32_t RemoveFromGroupOrder(SetupLog& log, uint32_t os_flags, const std::string& group,
                              const std::string& driver) {
  if (!TestOsFlag(os_flags, kOsNt)) return 0;
  uint32_t tag = 0;
  if (GetRegDword(log, HKEY_LOCAL_MACHINE, ServiceKey(driver), "Tag", &tag, false) != 0) return 0;
  const GroupValue value = ReadGroupValue(group);
  if (value.error != 0) return 0;
  std::vector<uint32_t> tags = ReadGroupOrderTags(value.bytes);
  if (RemoveTag(tags, tag)) WriteGroupValue(log, group, value.type, tags);
  return 0;
}

}  // namespace vrq
