// Initialisation files read key by key through the system's profile functions.
#pragma once

#include <string>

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

 private:
  std::string path_;
};

}  // namespace vrq
