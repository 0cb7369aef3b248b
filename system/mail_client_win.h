// The engine's part in the mail programs' own settings that lie outside the product's folder.
#pragma once

#include <cstdint>
#include <string>

#include "config/ini_file.h"

#include "engine/run_state.h"

namespace vrq {

// Deletes the cache of client extensions that the mail program keeps (EXTEND.DAT), so that it
// lists its extensions afresh after the product's was added or removed. Always 0.
uint32_t DeleteOutlookExtensionCache(SGW32P& state);

// The Bat!'s working folder: from its registry key, which is then remembered as "TheBatPath" in
// [Common] of `setup_ini`; from that memory when the key is gone (so an uninstallation after
// The Bat! was removed still cleans its lists). 0, the registry's error (nothing remembered
// either), or ERROR_INVALID_DATA for a value too short to be a folder.
uint32_t GetTheBatFolder(const IniFile& setup_ini, std::string* folder);

// Copies the virus checker library from `product_folder` into The Bat!'s folder (at the next
// restart when The Bat! holds it) and lists it and the product's plug-in in The Bat!'s settings,
// each once. 0 or GetTheBatFolder's error.
uint32_t InstallTheBatPlugin(SGW32P& state, const IniFile& setup_ini,
                             const std::string& product_folder);

// Takes both entries out of The Bat!'s lists, closing the gaps, and with `delete_library` the
// library too. GetTheBatFolder's error, or the result of renumbering the plug-ins.
uint32_t UninstallTheBatPlugin(SGW32P& state, const IniFile& setup_ini, bool delete_library);

}  // namespace vrq
