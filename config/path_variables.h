// Path variables: "%ROPATH%", "%SETUPPATH%", "%SYS%" and the others name the folders that file
// tables, settings and messages refer to. A variable counts only at the very start of a text.
#pragma once

#include <functional>
#include <string>

namespace vrq {

class SGW32P;

// What the operating system tells about its folders; filled once per run.
struct SystemFolders {
  std::string system;        // the system folder as the system reports it
  std::string system_wow64;  // the folder for 32-bit system files on 64-bit Windows, else empty
  std::string windows;
  std::string program_files;  // ProgramFilesDir of the current version key, empty when missing
  // Windows environment-variable expansion; identity when not set.
  std::function<std::string(const std::string&)> expand_environment;
};

// Expands the leading variable of `text`, drops trailing backslashes and joins `file` when
// one is given.
std::string ExpandPath(const SGW32P& state, const std::string& text, const char* file = nullptr);

// The folder of a run language under the program folder ("German" ...), empty for the
// languages that keep their files in the program folder itself.
const char* LanguageFolderName(int language);

}  // namespace vrq
