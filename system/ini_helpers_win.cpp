/*
 * Small INI edits built on IniFile: writing one value, optionally only when its key is not there
 * yet; copying every entry of one section into another section, possibly in another file; and
 * testing whether a section has any lines. Key names are compared after trimming INI blanks at
 * both ends of both names.
 */
#include "system/ini_helpers.h"

#include <utility>
#include <vector>

#include "config/ini_file.h"
#include "config/ini_names.h"

namespace vrq {
namespace {

std::string TrimmedName(const std::string& name) {
  size_t begin = 0, end = name.size();
  while (begin < end && IsIniSpace(name[begin])) ++begin;
  while (end > begin && IsIniSpace(name[end - 1])) --end;
  return name.substr(begin, end - begin);
}

}  // namespace

uint32_t WriteIniValue(const std::string& file, const std::string& section,
                       const std::string& key, const std::string& value, bool overwrite) {
  const IniFile ini(file);
  // Without overwrite, a key that SameIniName matches after trimming leaves the file untouched,
  // and the call still returns 0.
  if (!overwrite) {
    for (const auto& entry : ini.SectionEntries(section.c_str()))
      if (SameIniName(TrimmedName(entry.first), TrimmedName(key))) return 0;
  }
  return ini.Write({{section, key, value}});
}

uint32_t CopyIniSection(const std::string& source_file, const std::string& source_section,
                        const std::string& target_section, const std::string& target_file) {
  std::vector<IniChange> changes;
  for (auto& entry : IniFile(source_file).SectionEntries(source_section.c_str()))
    changes.push_back({target_section, std::move(entry.first), std::move(entry.second)});
  // A source section with no entries writes nothing and returns 0, so the target file is not
  // opened for writing.
  if (changes.empty()) return 0;
  return IniFile(target_file).Write(changes);
}

bool IniSectionExists(const std::string& file, const std::string& section) {
  return !IniFile(file).SectionLines(section.c_str()).empty();
}

}  // namespace vrq
