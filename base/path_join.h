// Joining a folder and a name with exactly one backslash between them.
#pragma once

#include <string>

namespace vrq {

// An empty folder gives the name; otherwise one backslash is added unless the folder already
// ends with one or the name begins with one.
std::string JoinPath(const std::string& folder, const std::string& name);

// The same with the running system's separator, for portable code that opens files: the
// publisher and the native tests run it on Linux.
std::string JoinFilePath(const std::string& folder, const std::string& name);

}  // namespace vrq
