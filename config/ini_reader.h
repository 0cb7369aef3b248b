// Key-by-key reading of initialisation files, so that the portable code that interprets
// settings does not depend on how a platform reads them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vrq {

class IniReader {
 public:
  virtual ~IniReader() = default;
  virtual std::string GetString(const char* section, const char* key,
                                const std::string& default_value) const = 0;
  // GetPrivateProfileInt's reading: an optional sign and the leading digits of the value
  // (decimal, or after "0x", "0o", "0b" another base), modulo 2^32; the default when the key
  // is missing or its value is empty.
  virtual unsigned GetUnsigned(const char* section, const char* key,
                               unsigned default_value) const = 0;
  // The names of the file's sections in file order.
  virtual std::vector<std::string> SectionNames() const = 0;
};

// The platform's reader of the file at `path`: the system's profile functions on Windows, the
// portable IniText elsewhere. A missing file reads as an empty one.
std::unique_ptr<IniReader> OpenIniReader(const std::string& path);

}  // namespace vrq
