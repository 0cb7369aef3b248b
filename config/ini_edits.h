// The new text of an initialisation file after some keys are set, built whole so that it can
// replace the old file in one step. Keys are found as the profile functions (and IniText) find
// them: section and key names ignore ASCII case and surrounding white space, the first section
// of a name and in it the first key of a name are the ones changed. Every other line - other
// sections and keys, comments, blank lines, their order and line ends - stays byte for byte.
#pragma once

#include <string>
#include <vector>

namespace vrq {

struct IniChange {
  std::string section;
  std::string key;
  std::string value;
  // Takes the key's line out instead; a key or section that is not there changes nothing.
  bool remove = false;
};

// Applies the changes in order, as successive writes of single keys would:
// - a key that is there gets the value ("key=value", the key spelt as the file spells it);
// - a key missing from its section is added after the section's last line that is not blank;
// - a missing section is added at the end with the key.
// - a key to remove loses its line (the section header stays).
// New lines end as the file's first line does, CR LF in a file without one.
std::string ApplyIniChanges(const std::string& text, const std::vector<IniChange>& changes);

}  // namespace vrq
