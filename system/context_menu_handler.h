// The registration of a shell context-menu handler for files and folders: the handler's name,
// its class identifier and the library (an in-process COM server of the product's shell
// extension) that implements it. Portable: the registry entries as data; writing and removing
// them is Windows only (system/context_menu_handler_win.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/setup_log.h"

namespace vrq {

// The name the product registers its handler under. Its class identifier is fixed by the shell
// extension library that implements it, and given by whoever installs that library.
extern const char kProductContextMenuHandlerName[];

struct HandlerRegistryValue {
  bool local_machine;        // HKEY_LOCAL_MACHINE, else HKEY_CLASSES_ROOT
  std::string key;
  std::string name;          // empty: the key's default value
  std::string data;
};

// Every value a registration writes, in the order it writes them. The first four keys are the
// handler's own and go with their subkeys at unregistration; the last value is the approval,
// removed by itself from the list of approved extensions that other programs share.
std::vector<HandlerRegistryValue> ContextMenuHandlerValues(const std::string& name,
                                                           const std::string& class_id,
                                                           const std::string& library);
constexpr size_t kContextMenuHandlerOwnKeys = 4;

// A class identifier as the registry writes one: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex.
bool IsClassIdText(const std::string& text);

// A handler name that is one key: not empty, no backslash.
bool IsHandlerName(const std::string& name);

// (Windows only.) Writes the values in order; a failed one is logged and the rest still written.
// 0, or 87 (ERROR_INVALID_PARAMETER) and nothing written for a name or class identifier that is
// not one: an empty one would make the keys those of every handler or every class.
uint32_t RegisterContextMenuHandler(const std::string& name, const std::string& class_id,
                                    const std::string& library, SetupLog& log);

// Removes the handler's own keys with their subkeys and its approval. 0, or 87 and nothing
// removed for a name or class identifier that is not one.
uint32_t UnregisterContextMenuHandler(const std::string& name, const std::string& class_id);

}  // namespace vrq
