// Key-by-key reading of initialisation files, so that the portable code that interprets
// settings does not depend on how a platform reads them.
#pragma once

#include <string>

namespace vrq {

class IniReader {
 public:
  virtual ~IniReader() = default;
  virtual std::string GetString(const char* section, const char* key,
                                const std::string& default_value) const = 0;
  // Leading decimal digits of the value, or the default when the key is missing.
  virtual unsigned GetUnsigned(const char* section, const char* key,
                               unsigned default_value) const = 0;
};

}  // namespace vrq
