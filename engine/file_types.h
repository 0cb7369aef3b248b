// The product's registry values: its file types and event source (RegisterFileTypes), the
// values an installation or update leaves under the product key (UpdateRegistryValues), and its
// uninstall entry (WriteUninstallInfo).
#pragma once

#include <string>
#include <vector>

#include "base/languages.h"
#include "engine/registry_writes.h"

namespace vrq {

// The skin file types under HKEY_CLASSES_ROOT, opened by the program folder's "rxhSimpl.exe".
std::vector<RegistryWrite> FileTypeWrites(const std::string& program_folder);

// The event source whose messages the program folder's "vrqRes.dll" holds.
std::vector<RegistryWrite> EventSourceWrites(const std::string& program_folder);
extern const char kEventSourceKey[];

// The version and folders under the product key; `data_folder` is the expanded "%RWPATH%".
std::vector<RegistryWrite> ProductValueWrites(const std::string& product_key,
                                              const std::string& data_folder);

struct UninstallFacts {
  LangId language;
  std::string program_folder_short;  // short (8.3) forms
  std::string source_folder_short;
  std::string setup_library_short;   // "%SETUPPATH%\setiface.dll"
  std::string display_icon;          // "%ROPATH%\rxhRavix.exe" expanded
  std::string oem_id;                // empty without one
};
extern const char kUninstallKey[];  // "...\Uninstall\Ravix!"
std::vector<RegistryWrite> UninstallEntryWrites(const UninstallFacts& facts);

}  // namespace vrq
