#include "config/ini_text.h"

namespace vrq {

std::unique_ptr<IniReader> OpenIniReader(const std::string& path) {
  return std::make_unique<IniText>(IniText::FromFile(path));
}

}  // namespace vrq
