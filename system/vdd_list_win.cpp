#include <windows.h>

#include "base/string_printf.h"
#include "config/os_flags.h"
#include "system/handles.h"
#include "system/vdd_list.h"

namespace vrq {

const char kVddKey[] = "SYSTEM\\CurrentControlSet\\Control\\VirtualDeviceDrivers";
const char kVddValueName[] = "VDD";

namespace {

constexpr REGSAM kReadWrite = KEY_QUERY_VALUE | KEY_SET_VALUE;

LONG WriteList(HKEY key, DWORD type, const std::vector<char>& value) {
  return RegSetValueExA(key, kVddValueName, 0, type, reinterpret_cast<const BYTE*>(value.data()),
                        static_cast<DWORD>(value.size()));
}

LONG WriteEmptyList(HKEY key) { return WriteList(key, REG_MULTI_SZ, VddValue({})); }

// The key, created with an empty list when it is missing.
LONG OpenOrCreateKey(RegKey& key) {
  if (key.Open(HKEY_LOCAL_MACHINE, kVddKey, kReadWrite) == ERROR_SUCCESS) return ERROR_SUCCESS;
  HKEY created = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kVddKey, 0, nullptr, 0, kReadWrite, nullptr, &created,
                      nullptr) == ERROR_SUCCESS) {
    WriteEmptyList(created);
    RegCloseKey(created);
  }
  return key.Open(HKEY_LOCAL_MACHINE, kVddKey, kReadWrite);
}

LONG QuerySize(HKEY key, DWORD* size) {
  *size = 0;
  return RegQueryValueExA(key, kVddValueName, nullptr, nullptr, nullptr, size);
}

LONG ReadList(HKEY key, DWORD size, DWORD* type, std::vector<char>* value) {
  value->assign(size + 1, '\0');
  LONG rc = RegQueryValueExA(key, kVddValueName, nullptr, type,
                             reinterpret_cast<BYTE*>(value->data()), &size);
  value->resize(rc == ERROR_SUCCESS ? size : 0);
  return rc;
}

}  // namespace

uint32_t AddToVDDs(SetupLog& log, uint32_t os_flags, const std::string& path) {
  if (!TestOsFlag(os_flags, kOsNt)) return 0;
  RegKey key;
  LONG rc = OpenOrCreateKey(key);
  if (rc != ERROR_SUCCESS) {
    log.LogJoined(lvl::min, cat::registry, "AddToVDDs: Cannot open reg. key:", kVddKey);
    return static_cast<uint32_t>(rc);
  }
  DWORD size = 0;
  if (QuerySize(key.get(), &size) != ERROR_SUCCESS) {
    log.Log(lvl::min, cat::registry, "AddToVDDs: RegQuery failed:%s\\%s", kVddKey, kVddValueName);
    WriteEmptyList(key.get());
    rc = QuerySize(key.get(), &size);
    if (rc != ERROR_SUCCESS) {
      log.Log(lvl::min, cat::registry, "AddToVDDs: RegQuery failed2:%s\\%s", kVddKey,
              kVddValueName);
      return static_cast<uint32_t>(rc);
    }
  }
  if (size > kMaxVddListBytes) {
    log.Log(lvl::min, cat::registry, "AddToVDDs: %s - %s\\%s",
            StringPrintf("Buffer length bad %ld", static_cast<long>(size)).c_str(), kVddKey,
            kVddValueName);
    return ERROR_INVALID_DATA;
  }
  DWORD type = REG_MULTI_SZ;
  std::vector<char> value;
  rc = ReadList(key.get(), size, &type, &value);
  if (rc != ERROR_SUCCESS) {
    log.Log(lvl::min, cat::registry, "AddToVDDs: RegQuery failed3:%s\\%s", kVddKey,
            kVddValueName);
    return static_cast<uint32_t>(rc);
  }
  std::vector<std::string> paths = ReadVddPaths(value);
  AddVddPath(paths, path);
  rc = WriteList(key.get(), type, VddValue(paths));
  if (rc != ERROR_SUCCESS) {
    log.LogJoined(lvl::min, cat::registry, "AddToVDDs: Cannot set reg. key:", kVddKey);
    return static_cast<uint32_t>(rc);
  }
  return 0;
}

bool RemoveFromVDDs(uint32_t os_flags, const std::string& path) {
  if (!TestOsFlag(os_flags, kOsNt)) return true;
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kVddKey, kReadWrite) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  if (QuerySize(key.get(), &size) != ERROR_SUCCESS || size < 2 || size > kMaxVddListBytes)
    return false;
  DWORD type = REG_MULTI_SZ;
  std::vector<char> value;
  if (ReadList(key.get(), size, &type, &value) != ERROR_SUCCESS) return false;
  std::vector<std::string> paths = ReadVddPaths(value);
  if (!RemoveVddPath(paths, path)) return true;
  return WriteList(key.get(), type, VddValue(paths)) == ERROR_SUCCESS;
}

}  // namespace vrq
