#include <windows.h>

#include "system/context_menu_handler.h"
#include "system/handles.h"
#include "system/registry_values.h"

namespace vrq {

namespace {

HKEY RootOf(const HandlerRegistryValue& value) {
  return value.local_machine ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT;
}

}  // namespace

uint32_t RegisterContextMenuHandler(const std::string& name, const std::string& class_id,
                                    const std::string& library, SetupLog& log) {
  if (!IsHandlerName(name) || !IsClassIdText(class_id)) return ERROR_INVALID_PARAMETER;
  for (const HandlerRegistryValue& value : ContextMenuHandlerValues(name, class_id, library)) {
    if (CreateKey(log, RootOf(value), value.key) != 0) continue;
    SetRegString(log, RootOf(value), value.key, value.name.c_str(), value.data, true);
  }
  return 0;
}

uint32_t UnregisterContextMenuHandler(const std::string& name, const std::string& class_id) {
  if (!IsHandlerName(name) || !IsClassIdText(class_id)) return ERROR_INVALID_PARAMETER;
  const auto values = ContextMenuHandlerValues(name, class_id, std::string());
  for (size_t i = 0; i < kContextMenuHandlerOwnKeys; ++i)
    DeleteKeyTree(RootOf(values[i]), values[i].key);
  const HandlerRegistryValue& approval = values.back();
  RegKey approved;
  if (approved.Open(RootOf(approval), approval.key, KEY_SET_VALUE) == ERROR_SUCCESS)
    RegDeleteValueA(approved.get(), approval.name.c_str());
  return 0;
}

}  // namespace vrq
