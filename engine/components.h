// The rules for choosing components: which are allowed on this system and in this language,
// and how selecting or deselecting one pulls in or takes out the others.
#pragma once

#include <string>

#include "engine/component_table.h"
#include "base/file_bitmap.h"
#include "base/languages.h"

namespace vrq {

// The row whose name matches without regard to case, or -1.
int FindComponent(const std::string& name);

// The component name that a group name of the old scheme ("CORECOM", ...) stands for, or the
// name as given.
std::string ComponentNameForGroup(const std::string& group);

// Every program file of every component in the set: `file_list` is the build's component file
// list, 451 rows of the program file table in component order (each row once).
FileBitmap ComponentFileSet(const FileBitmap& components, const uint16_t* file_list);

// Each component's entries in the component file list, as the package store is handed them.
const ListRange* ComponentFileRanges();

class ComponentRules {
 public:
  // `unavailable` (53 bits): components whose packages are missing from the package source.
  ComponentRules(uint32_t os_flags, LangId run_language, const FileBitmap& unavailable)
      : os_flags_(os_flags), language_(run_language), unavailable_(unavailable) {}

  bool IsComponentAllowed(int component, bool check_language, bool check_system,
                          bool check_edition) const;
  void SelectComponent(FileBitmap& set, int component) const;
  void DeselectComponent(FileBitmap& set, int component) const;
  // The default set of an install type; empty unless the program part (bit 0) is requested.
  void DefaultComponentSet(FileBitmap& set, const FileBitmap& requested_parts,
                           uint16_t install_type) const;

 private:
  uint32_t os_flags_;
  LangId language_;
  const FileBitmap& unavailable_;
};

}  // namespace vrq
