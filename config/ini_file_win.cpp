#include <windows.h>

#include <cstdlib>
#include <vector>

#include "config/ini_file.h"

namespace vrq {
namespace {

// Reads a double-terminated list of texts through one of the profile functions, growing the
// buffer while the result may have been cut.
template <typename Read>
std::vector<std::string> ReadList(Read read) {
  std::vector<char> buffer(4096);
  for (;;) {
    DWORD n = read(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n + 2 < buffer.size() || buffer.size() >= (1u << 20)) {
      std::vector<std::string> items;
      for (const char* p = buffer.data(); p < buffer.data() + n && *p; p += lstrlenA(p) + 1)
        items.emplace_back(p);
      return items;
    }
    buffer.resize(buffer.size() * 4);
  }
}

}  // namespace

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

int IniFile::GetInt(const char* section, const char* key, int default_value) const {
  // GetPrivateProfileInt reads "-1" as a huge unsigned number on some systems: parse it here.
  const char kMissing[] = "\x01missing";
  std::string text = GetString(section, key, kMissing);
  if (text == kMissing) return default_value;
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

std::vector<std::string> IniFile::SectionNames() const {
  return ReadList([this](char* buffer, DWORD size) {
    return GetPrivateProfileSectionNamesA(buffer, size, path_.c_str());
  });
}

std::vector<std::string> IniFile::SectionLines(const char* section) const {
  return ReadList([this, section](char* buffer, DWORD size) {
    return GetPrivateProfileSectionA(section, buffer, size, path_.c_str());
  });
}

std::vector<std::pair<std::string, std::string>> IniFile::SectionEntries(const char* section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& line : SectionLines(section)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return entries;
}

bool IniFile::Exists() const { return GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IniFile::IsMissingOrEmpty() const {
  // FindFirstFileA rather than GetFileAttributesExA, which Windows 95 lacks.
  WIN32_FIND_DATAA data;
  HANDLE found = FindFirstFileA(path_.c_str(), &data);
  if (found == INVALID_HANDLE_VALUE) return true;
  FindClose(found);
  return data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
}

}  // namespace vrq
