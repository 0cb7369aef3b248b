// Registry values an installation step writes, as plain data: the steps build their lists
// portably (and tests read them), one writer puts them in place (registry_writes_win.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/setup_log.h"

namespace vrq {

enum class RegistryRoot { kLocalMachine, kClassesRoot };

struct RegistryWrite {
  RegistryRoot root;
  std::string key;
  std::string name;  // empty: the key's default value
  bool is_number;
  std::string text;
  uint32_t number;
};

inline RegistryWrite RegText(RegistryRoot root, std::string key, std::string name, std::string text) {
  return {root, std::move(key), std::move(name), false, std::move(text), 0};
}
inline RegistryWrite RegNumber(RegistryRoot root, std::string key, std::string name, uint32_t number) {
  return {root, std::move(key), std::move(name), true, std::string(), number};
}

// (Windows only.) Writes every value in order, each success logged; a failure is logged by the
// registry code and the rest are still written. 0 or the last failure.
uint32_t WriteRegistryValues(SetupLog& log, const std::vector<RegistryWrite>& writes);

}  // namespace vrq
