// Small edits of other programs' initialisation files: a key set unless it is there, a section
// copied, a section looked for. Each change replaces the file in one step (config/ini_file.h).
// Paths are full paths.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

// Sets the key; when it is there already (names ignore case) and `overwrite` is false, the file
// is left alone. 0 or the Windows error of the write.
uint32_t WriteIniValue(const std::string& file, const std::string& section,
                       const std::string& key, const std::string& value, bool overwrite);

// Every "key=value" line of the source section set in the target section of the target file
// (made when missing), in one write. Nothing to copy leaves the target alone. 0 or the Windows
// error of the write.
uint32_t CopyIniSection(const std::string& source_file, const std::string& source_section,
                        const std::string& target_section, const std::string& target_file);

// The section is there and holds at least one line.
bool IniSectionExists(const std::string& file, const std::string& section);

}  // namespace vrq
