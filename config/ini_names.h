// How the profile functions compare and trim section and key names: ASCII letters without
// regard to case, and white space that includes Ctrl-Z, the old end-of-file mark. Shared by the
// reader of settings files and the editor that saves them, so both find the same keys.
#pragma once

#include <string>

namespace vrq {

inline bool IsIniSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1A;
}

inline char IniAsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool SameIniName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (IniAsciiLower(a[i]) != IniAsciiLower(b[i])) return false;
  return true;
}

}  // namespace vrq
