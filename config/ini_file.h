// Initialisation files, read key by key through the system's profile functions and written
// whole: the profile functions rewrite the file at every key, so a run stopped among the keys,
// or in one rewrite, would leave a part of it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/ini_edits.h"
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

  // Sets the keys in one replacement of the file (config/ini_edits.h): the new text goes to a
  // fresh name beside it, is flushed, and takes the file's name in one rename, so that readers,
  // and runs after this one is stopped, find the old file or the new one. A missing file is
  // made. 0, or the Windows error of the first step that failed (the file is then as it was).
  uint32_t Write(const std::vector<IniChange>& changes) const;

  std::vector<std::string> SectionNames() const override;
  // The lines of a section as the profile functions give them.
  std::vector<std::string> SectionLines(const char* section) const;
  // The "key=value" lines of a section, split; lines without "=" are left out.
  std::vector<std::pair<std::string, std::string>> SectionEntries(const char* section) const;

  bool Exists() const;
  bool IsMissingOrEmpty() const;

 private:
  std::string path_;
};

}  // namespace vrq
