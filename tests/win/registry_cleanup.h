// Removes a test's keys afterwards by its own means, not by the code under test.
#pragma once

#include <windows.h>

#include <string>

namespace vrq {
namespace test {

inline void RemoveKeyTree(HKEY root, const std::string& key) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &open) != ERROR_SUCCESS) return;
  for (;;) {
    char name[MAX_PATH + 1];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(open, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    const std::string child = key + "\\" + name;
    RemoveKeyTree(root, child);
    HKEY still = nullptr;
    if (RegOpenKeyExA(root, child.c_str(), 0, KEY_READ, &still) == ERROR_SUCCESS) {
      RegCloseKey(still);
      break;  // it would come first again and again
    }
  }
  RegCloseKey(open);
  RegDeleteKeyA(root, key.c_str());
}

}  // namespace test
}  // namespace vrq
