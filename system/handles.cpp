#include "system/handles.h"

#include <vector>

namespace vrq {

LONG RegKey::Open(HKEY root, const std::string& path, REGSAM access) {
  Close();
  return RegOpenKeyExA(root, path.c_str(), 0, access, &key_);
}

LONG RegKey::Create(HKEY root, const std::string& path, REGSAM access) {
  Close();
  const LONG rc =
      RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, access, nullptr, &key_, nullptr);
  if (rc != ERROR_SUCCESS) key_ = nullptr;
  return rc;
}

void RegKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

LONG RegKey::ReadDword(const char* name, DWORD* value) const {
  DWORD type = 0, size = sizeof(DWORD);
  DWORD data = 0;
  LONG rc = RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_DWORD || size != sizeof(DWORD)) return ERROR_INVALID_DATA;
  *value = data;
  return ERROR_SUCCESS;
}

LONG RegKey::ReadString(const char* name, std::string* value) const {
  DWORD type = 0, size = 0;
  LONG rc = RegQueryValueExA(key_, name, nullptr, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  std::vector<char> data(size + 1, '\0');
  rc = RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  if (rc != ERROR_SUCCESS) return rc;
  value->assign(data.data());  // up to the first terminator, stored or not
  return ERROR_SUCCESS;
}

}  // namespace vrq
