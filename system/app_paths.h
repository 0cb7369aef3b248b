// App Paths entries: the shell starts a program registered there by its file name alone
// ("Run", ShellExecute) from its folder. (Windows only.)
#pragma once

#include <cstdint>
#include <string>

#include "config/setup_log.h"

namespace vrq {

// Under HKEY_LOCAL_MACHINE; one subkey per program file name.
extern const char kAppPathsKey[];

// Writes "Path" = folder and, when that worked, the default value = the program's full path.
// 0 or the registry's error; a program name that is not a plain file name ("", "..\x.exe",
// wildcards) is refused with 123 (ERROR_INVALID_NAME) and writes nothing.
uint32_t RegisterAppPath(const std::string& program, const std::string& folder, SetupLog& log);

// Removes the program's entry with its subkeys when its "Path" names `folder` (ignoring case and
// a trailing backslash on either); an entry that points to another folder belongs to another
// copy of the program and stays. 0 or the registry's error; names are refused as above.
uint32_t UnregisterAppPath(const std::string& program, const std::string& folder, SetupLog& log);

}  // namespace vrq
