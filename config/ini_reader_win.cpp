#include "config/ini_file.h"

namespace vrq {

std::unique_ptr<IniReader> OpenIniReader(const std::string& path) {
  return std::make_unique<IniFile>(path);
}

}  // namespace vrq
