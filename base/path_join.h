// Joining a folder and a name with exactly one backslash between them.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

// An empty folder gives the name; otherwise one backslash is added unless the folder already
// ends with one or the name begins with one.
std::string JoinPath(const std::string& folder, const std::string& name);

// The same with the running system's separator, for portable code that opens files: the
// publisher and the native tests run it on Linux.
std::string JoinFilePath(const std::string& folder, const std::string& name);

// Joins a folder and a relative path that comes from a package, a table or the network,
// refusing one that would land outside the folder or anywhere but a file in it: an empty path,
// an absolute one ("\..." or "/..."), one with a colon (a drive such as "C:" or a stream), a
// part made of dots and blanks only ("..", and what Windows trims to it), an empty part, a
// device name ("NUL", "com1.txt") or a wildcard, control or other reserved character.
// Subfolders inside ("Log\Setup.log") are fine. 0 and the joined path, or 123
// (ERROR_INVALID_NAME) and `path` untouched.
uint32_t JoinPathInside(const std::string& folder, const std::string& name, std::string* path);

// The same for a plain file name, where a separator is refused as well.
uint32_t JoinFileNameInside(const std::string& folder, const std::string& name,
                            std::string* path);

// The folder of a Windows path, without its last separator except at a drive's root ("C:\"):
// "C:" alone would name the drive's current folder. Empty when there is no separator.
std::string FolderOfPath(const std::string& path);

// The root of a Windows path: for one beginning with "\" (a UNC path) the text up to the end
// of the share name followed by "\"; otherwise its first two characters and "\" (a drive).
std::string PathRoot(const std::string& path);

}  // namespace vrq
