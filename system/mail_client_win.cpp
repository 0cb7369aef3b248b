#include "system/mail_client_win.h"

#include <windows.h>

#include <string>

#include "base/path_join.h"
#include "system/file_moves.h"
#include "system/handles.h"

namespace vrq {
namespace {

bool IsNtFamily() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// The current user's "Local AppData" folder as the shell records it; empty when it is not there.
std::string LocalAppDataFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER,
                    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::string();
  char folder[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH;
  DWORD type = 0;
  const LONG read = RegQueryValueExA(key, "Local AppData", nullptr, &type,
                                     reinterpret_cast<BYTE*>(folder), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ) return std::string();
  return folder;
}

}  // namespace

uint32_t DeleteOutlookExtensionCache(SGW32P& state) {
  std::string cache;
  if (IsNtFamily()) {
    const std::string local = LocalAppDataFolder();
    if (local.empty()) return 0;
    cache = JoinPath(local, "Microsoft\\Outlook\\EXTEND.DAT");
  } else {
    char windows[MAX_PATH + 1] = {};
    if (!GetWindowsDirectoryA(windows, MAX_PATH)) return 0;
    cache = JoinPath(windows, "Application Data\\Microsoft\\Outlook\\EXTEND.DAT");
  }
  RemoveFile(state, cache, true, true, false);
  return 0;
}

}  // namespace vrq
