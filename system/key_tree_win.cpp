#include "system/key_tree_win.h"

#include "system/handles.h"

namespace vrq {

uint32_t RemoveKeyWithSubkeys(HKEY root, const std::string& key) {
  if (key.empty()) return ERROR_INVALID_PARAMETER;
  {
    RegKey open;
    LONG rc = open.Open(root, key, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE);
    if (rc == ERROR_FILE_NOT_FOUND) return 0;
    if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
    // Each pass takes the first subkey left; one that stays is stepped over, so the walk ends.
    DWORD index = 0;
    for (;;) {
      char name[256];  // the longest key name the registry allows, and its terminator
      DWORD length = sizeof name;
      rc = RegEnumKeyExA(open.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc != ERROR_SUCCESS) break;
      if (RemoveKeyWithSubkeys(open.get(), name) != 0) ++index;
    }
  }
  const LONG rc = RegDeleteKeyA(root, key.c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? 0 : static_cast<uint32_t>(rc);
}

}  // namespace vrq
