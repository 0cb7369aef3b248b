// A portable reader of initialisation files that answers as the Windows profile functions do
// (as those of the test machine, Wine, read the same files; tests/win/ini_file_test.cpp holds
// both to one table), for code and tests that run without them: native builds, fuzz targets.
// - lines end at CR or LF; white space around lines, section names, keys and values is dropped;
// - "[name]" starts a section, the name running to the line's last "]"; a "[" line without
//   one is an ordinary line;
// - "key=value" splits at the first "="; a line without "=" is a key without a value, which
//   reads as missing; nothing is a comment, so ";key=1" is the key ";key";
// - section and key names compare ignoring ASCII case; the first section of a name is the one
//   read, and in it the first key of a name;
// - a value enclosed in matching single or double quotes is read without them; a default
//   loses its trailing spaces;
// - numbers: an optional sign, then "0x", "0o" or "0b" for hexadecimal, octal or binary,
//   else decimal digits, modulo 2^32, from the first 29 characters of the value.
// Letters beyond ASCII compare by their bytes.
#pragma once

#include <string>
#include <vector>

#include "config/ini_reader.h"

namespace vrq {

class IniText : public IniReader {
 public:
  IniText() = default;
  explicit IniText(const std::string& content);
  // A file that cannot be read gives an empty reader, as the profile functions read it.
  static IniText FromFile(const std::string& path);

  std::string GetString(const char* section, const char* key,
                        const std::string& default_value) const override;
  unsigned GetUnsigned(const char* section, const char* key,
                       unsigned default_value) const override;
  std::vector<std::string> SectionNames() const override;

 private:
  struct Entry {
    std::string key;
    std::string value;
    bool has_value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  // The entry, or null when the section or the key is missing.
  const Entry* Find(const char* section, const char* key) const;

  std::vector<Section> sections_;  // the first one holds the lines above any section header
};

}  // namespace vrq
