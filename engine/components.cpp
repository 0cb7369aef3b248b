/*
 * Decides which components a run may install and keeps a selection consistent with the table's
 * links. FindComponent and ComponentNameForGroup turn names into rows, and ComponentFileSet turns
 * a component bitmap into program files. ComponentRules holds the OS flags, run language and
 * unavailable set it checks against. SelectComponent and DeselectComponent recurse through each
 * row's requires, excludes and needed_by lists, and DefaultComponentSet builds a starting set from
 * them in row order.
 */
#include "engine/components.h"

#include <strings.h>

#include <array>

#include "config/os_flags.h"
#include "packages/program_files.h"

namespace vrq {

int FindComponent(const std::string& name) {
  for (int c = 0; c < kComponentCount; ++c)
    if (strcasecmp(kComponentTable[c].name, name.c_str()) == 0) return c;
  return -1;
}

std::string ComponentNameForGroup(const std::string& group) {
  static const struct { const char* old_name; const char* name; } kRenamed[] = {
      {"COREMIN", "rxscan"},          {"CORECOM", "rx_pro_core"},
      {"CORE9X", "rx_pro_corew9x"},   {"CORENT", "rx_pro_corewnt"},
      {"CORESYSX", "rx_pro_sysx"},    {"CORESYS_GUI", "winsysgui"},
      {"CORESYS", "winsys"},          {"CORESKIN", "rx_pro_coreskins"},
      {"SKINS", "rx_pro_skins"},      {"CZE_DLL", "rx_pro_dll_cze"},
      {"CZE_HELP", "rx_pro_hlp_cze"}, {"ENG_DLL", "rx_pro_dll_eng"},
      {"ENG_HELP", "rx_pro_hlp_eng"}, {"ESP_DLL", "rx_pro_dll_esp"},
      {"ESP_HELP", "rx_pro_hlp_esp"}, {"ITA_DLL", "rx_pro_dll_ita"},
      {"ITA_HELP", "rx_pro_hlp_ita"}, {"COREPRO", "rx_pro_corepro"},
  };
  // Whole names are compared without regard to case; a name in neither column comes back as given.
  for (const auto& r : kRenamed)
    if (strcasecmp(group.c_str(), r.old_name) == 0) return r.name;
  return group;
}

const ListRange* ComponentFileRanges() {
  // Built once, on the first call, by copying each row's file range into one array indexed by
  // component, the layout the package store takes.
  static const std::array<ListRange, kComponentCount> ranges = [] {
    std::array<ListRange, kComponentCount> taken{};
    for (int c = 0; c < kComponentCount; ++c) taken[c] = kComponentTable[c].files;
    return taken;
  }();
  return ranges.data();
}

FileBitmap ComponentFileSet(const FileBitmap& components, const uint16_t* file_list) {
  return ProgramFilesOfComponents(components, file_list, ComponentFileRanges());
}

bool ComponentRules::IsComponentAllowed(int c, bool check_language, bool check_system,
                                        bool check_edition) const {
  if (unavailable_.Test(c)) return false;
  const ComponentRow& row = kComponentTable[c];
  const uint16_t kAllFamilies = kSystem9x | kSystemNt | kSystemXp;
  // A row with all three family bits skips the test; otherwise one of its marked families must be
  // on. Example: systems 0x82 fits only an NT system, and then only when kOsServer is off.
  if (check_system && (row.systems & kAllFamilies) != kAllFamilies) {
    const bool fits = ((row.systems & kSystem9x) && TestOsFlag(os_flags_, kOsWin9x)) ||
                      ((row.systems & kSystemNt) && TestOsFlag(os_flags_, kOsNt)) ||
                      ((row.systems & kSystemXp) && TestOsFlag(os_flags_, kOsWinXpOrLater));
    if (!fits) return false;
  }
  const uint16_t kBothEditions = kSystemWorkstation | kSystemServer;
  if (check_edition && (row.systems & kBothEditions) != kBothEditions) {
    const bool server = TestOsFlag(os_flags_, kOsServer);
    const bool fits = ((row.systems & kSystemWorkstation) && !server) ||
                      ((row.systems & kSystemServer) && server);
    if (!fits) return false;
  }
  if (check_language && row.language != 0 && row.language != language_) return false;
  return true;
}

void ComponentRules::SelectComponent(FileBitmap& set, int c) const {
  // An unavailable component is not set, but its exclusions and requirements are still applied.
  if (!unavailable_.Test(c)) set.Set(c);
  const ComponentRow& row = kComponentTable[c];
  for (int i = 0; i < row.excludes.count; ++i)
    DeselectComponent(set, kComponentExclusions[row.excludes.first + i]);
  // Requirements come after exclusions, so a component both excluded and required ends up selected
  // if allowed; requirements are checked for system and edition but not for language.
  for (int i = 0; i < row.requires.count; ++i) {
    const int required = kComponentRequirements[row.requires.first + i];
    if (IsComponentAllowed(required, false, true, true)) SelectComponent(set, required);
  }
}

void ComponentRules::DeselectComponent(FileBitmap& set, int c) const {
  set.Clear(c);
  const ComponentRow& row = kComponentTable[c];
  // Each dependant is deselected in turn, recursively, so the removal spreads through every
  // component that needs this one.
  for (int i = 0; i < row.needed_by.count; ++i)
    DeselectComponent(set, kComponentDependants[row.needed_by.first + i]);
  // The network driver stays only while one of its two users does.
  if (!set.Test(kComponentMailScanner) && !set.Test(kComponentNetShield))
    set.Clear(kComponentTdi);
}

void ComponentRules::DefaultComponentSet(FileBitmap& set, const FileBitmap& requested_parts,
                                         uint16_t install_type) const {
  set.ClearAll();
  if (!requested_parts.Test(0)) return;
  for (int c = 0; c < kComponentCount; ++c) {
    // A disallowed row is cleared plainly, not through DeselectComponent, so a disallowed row that
    // an earlier row's requirements pulled in is dropped again while its dependants stay.
    const bool allowed = IsComponentAllowed(c, true, true, true);
    if ((kComponentTable[c].install_types & install_type) && allowed)
      SelectComponent(set, c);
    else if (!allowed)
      set.Clear(c);
  }
}

}  // namespace vrq
