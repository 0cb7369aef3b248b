#include "system/internet_shortcut.h"

#include <windows.h>

#include "system/file_moves.h"

namespace vrq {

uint32_t WriteInternetShortcut(SGW32P& state, const std::string& file, const std::string& base_url,
                               const std::string& url) {
  // Removed first: the INI functions would keep whatever else an older file held.
  RemoveFile(state, file, true, false, false);
  WritePrivateProfileStringA("DEFAULT", "BASEURL", base_url.c_str(), file.c_str());
  WritePrivateProfileStringA("InternetShortcut", "URL", url.c_str(), file.c_str());
  return 0;
}

}  // namespace vrq
