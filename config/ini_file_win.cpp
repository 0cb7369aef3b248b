#include <windows.h>

#include <vector>

#include "config/ini_file.h"

namespace vrq {

std::string IniFile::GetString(const char* section, const char* key,
                               const std::string& default_value) const {
  std::vector<char> buffer(4096);
  for (;;) {
    DWORD n = GetPrivateProfileStringA(section, key, default_value.c_str(), buffer.data(),
                                       static_cast<DWORD>(buffer.size()), path_.c_str());
    // A result of size - 1 means the value may have been cut: read it again with more room.
    if (n + 1 < buffer.size() || buffer.size() >= 65536) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 4);
  }
}

unsigned IniFile::GetUnsigned(const char* section, const char* key,
                              unsigned default_value) const {
  return GetPrivateProfileIntA(section, key, static_cast<INT>(default_value), path_.c_str());
}

}  // namespace vrq
