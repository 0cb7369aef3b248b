// Looking at files by name, through the system's narrow-text functions: on Windows the ANSI
// ones, which read names in the ANSI code page as the rest of the program writes them
// (std::filesystem converts narrow names with the C library's locale instead).
#pragma once

#include <string>
#include <vector>

namespace vrq {

// Whether `path` names a file (not a folder).
bool FileExists(const std::string& path);

// The names of the files (not folders) in `folder`, in the system's order; empty when the
// folder cannot be read.
std::vector<std::string> FilesInFolder(const std::string& folder);

// Those of them whose names begin with `prefix` and end with `suffix`, ignoring ASCII case.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& prefix,
                                   const std::string& suffix);

// The test ListFiles applies to each name.
bool NameHasEnds(const std::string& name, const std::string& prefix, const std::string& suffix);

}  // namespace vrq
