#include "engine/registry_writes.h"

#include "system/registry_values.h"

namespace vrq {

uint32_t WriteRegistryValues(SetupLog& log, const std::vector<RegistryWrite>& writes) {
  uint32_t result = 0;
  for (const RegistryWrite& w : writes) {
    const HKEY root = w.root == RegistryRoot::kClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
    const char* name = w.name.empty() ? nullptr : w.name.c_str();
    const uint32_t code = w.is_number ? SetRegDword(log, root, w.key, name, w.number, true)
                                      : SetRegString(log, root, w.key, name, w.text, true);
    if (code != 0) result = code;
  }
  return result;
}

}  // namespace vrq
