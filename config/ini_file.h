// Initialisation files read and written key by key through the system's profile functions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/ini_reader.h"

namespace vrq {

class IniFile : public IniReader {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  std::string GetString(const char* section, const char* key,
                        const std::string& default_value) const override;
  unsigned GetUnsigned(const char* section, const char* key,
                       unsigned default_value) const override;
  // A signed number (leading sign and digits); the default when the key is missing.
  int GetInt(const char* section, const char* key, int default_value) const;

  // 0, or the Windows error code of a key that could not be written.
  uint32_t WriteString(const char* section, const char* key, const std::string& value) const;
  uint32_t WriteInt(const char* section, const char* key, long long value) const;

  std::vector<std::string> SectionNames() const override;
  // The "key=value" lines of a section, split; lines without "=" are left out.
  std::vector<std::pair<std::string, std::string>> SectionEntries(const char* section) const;

  bool Exists() const;
  bool IsMissingOrEmpty() const;

 private:
  std::string path_;
};

}  // namespace vrq
