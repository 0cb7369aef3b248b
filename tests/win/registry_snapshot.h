// Registry values and keys that a test changes on the machine its other tests share, put back as
// they were when the snapshot goes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vrq {
namespace test {

// A string value's text, or false when it (or its key) is missing.
inline bool ReadRegText(HKEY root, const std::string& key, const char* name, std::string* text) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &open) != ERROR_SUCCESS) return false;
  char data[1024] = {};
  DWORD size = sizeof data - 1, type = 0;
  const bool read = RegQueryValueExA(open, name, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                     &size) == ERROR_SUCCESS;
  RegCloseKey(open);
  if (read) text->assign(data);
  return read;
}

inline bool WriteRegText(HKEY root, const std::string& key, const char* name,
                         const std::string& text) {
  HKEY open = nullptr;
  if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &open,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const bool written = RegSetValueExA(open, name, 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(open);
  return written;
}

inline void DeleteRegText(HKEY root, const std::string& key, const char* name) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE, &open) != ERROR_SUCCESS) return;
  RegDeleteValueA(open, name);
  RegCloseKey(open);
}

inline bool RegKeyExists(HKEY root, const std::string& key) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) return false;
  RegCloseKey(open);
  return true;
}

// String values saved now and written back (or deleted, when they were missing) at the end.
class RegistrySnapshot {
 public:
  RegistrySnapshot() = default;
  RegistrySnapshot(const RegistrySnapshot&) = delete;
  RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;
  ~RegistrySnapshot() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->existed)
        WriteRegText(it->root, it->key, it->name.c_str(), it->text);
      else
        DeleteRegText(it->root, it->key, it->name.c_str());
    }
  }

  void Save(HKEY root, const std::string& key, const std::string& name) {
    Saved saved{root, key, name, false, {}};
    saved.existed = ReadRegText(root, key, name.c_str(), &saved.text);
    saved_.push_back(saved);
  }

 private:
  struct Saved {
    HKEY root;
    std::string key;
    std::string name;
    bool existed;
    std::string text;
  };
  std::vector<Saved> saved_;
};

}  // namespace test
}  // namespace vrq
