/*
 * Installs and removes The Bat!'s virus checker library and plug-in entries in its settings files,
 * and deletes the EXTEND.DAT extension cache. GetTheBatFolder is the first step of both install
 * and uninstall: it reads the registry and remembers the folder in setup_ini. Install looks up
 * each entry with FindListed and appends it as Count + 1 only when it is absent. Uninstall removes
 * the lines and renumbers what is left. File names are joined to folders that WithBackslash ends
 * with one backslash.
 */
#include "system/mail_client_win.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/path_join.h"
#include "system/file_moves.h"
#include "system/handles.h"
#include "system/numbered_list_files.h"

namespace vrq {
namespace {

bool IsNtFamily() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  // A failed version query counts as not NT, so the Windows-folder path is taken.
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
  // With the buffer zeroed and one byte kept back, the string stays terminated even when the
  // stored value lacks a terminator.
  DWORD size = MAX_PATH;
  DWORD type = 0;
  const LONG read = RegQueryValueExA(key, "Local AppData", nullptr, &type,
                                     reinterpret_cast<BYTE*>(folder), &size);
  RegCloseKey(key);
  // A REG_EXPAND_SZ or any other type is refused too, so the result is empty.
  if (read != ERROR_SUCCESS || type != REG_SZ) return std::string();
  return folder;
}

const char kTheBatKey[] = "Software\\RIT\\The Bat!";
const char kLibrary[] = "RxBatEx.bav";
const char kPlugin[] = "RxBatPlg.tbp";
// Entries are looked for up to this number while the list's "Count" is unknown.
constexpr unsigned kHighestUnknown = 1000;

std::string WithBackslash(std::string folder) {
  // A backslash is added only when missing, so names can be appended directly; an empty folder
  // becomes a lone backslash.
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

// Where the list of `section` in `path` stands on `value`, searched while its "Count" is read.
uint32_t FindListed(const std::string& path, const char* section, const std::string& value) {
  return FindNumberedEntry(path, value,
                           IniFile(path).GetUnsigned(section, "Count", kHighestUnknown));
}

// Adds `value` to the list of `section` as entry Count + 1.
void AppendNumberedEntry(const std::string& path, const char* section, const char* key_prefix,
                         const std::string& value) {
  const IniFile file(path);
  // With no Count the entry becomes number 1. Count 3 gives "Checker #4" and Count 4, both written
  // in one Write.
  const unsigned number = file.GetUnsigned(section, "Count", 0) + 1;
  file.Write({{section, "Count", std::to_string(number)},
              {section, key_prefix + std::to_string(number), value}});
}

// Puts the library in place now, or at the next restart when The Bat! has it open.
void CopyLibrary(SGW32P& state, const std::string& source_folder, const std::string& bat_folder) {
  const std::string source = source_folder + kLibrary;
  const std::string library = bat_folder + kLibrary;
  // Passing FALSE lets CopyFileA replace an existing library; this fails when The Bat! holds the
  // file.
  if (CopyFileA(source.c_str(), library.c_str(), FALSE)) return;
  const std::string temporary = bat_folder + "RxBatEx.tmp";
  // If even the temporary copy fails, nothing is queued and the old library stays.
  if (!CopyFileA(source.c_str(), temporary.c_str(), FALSE)) return;
  filRenameOnReboot(state, temporary, library.c_str(), true, true, true);
}

}  // namespace

uint32_t GetTheBatFolder(const IniFile& setup_ini, std::string* folder) {
  if (!folder) return ERROR_INVALID_PARAMETER;
  // Cleared first, so a registry read error leaves no stale value.
  folder->clear();
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExA(HKEY_CURRENT_USER, kTheBatKey, 0, KEY_QUERY_VALUE, &key);
  if (opened != ERROR_SUCCESS) {
    *folder = setup_ini.GetString("Common", "TheBatPath", "");
    return folder->empty() ? static_cast<uint32_t>(opened) : 0;
  }
  char value[1024] = {};
  // One byte under the zeroed buffer's size keeps a terminator after the longest value.
  DWORD size = sizeof value - 1;
  const LONG read = RegQueryValueExA(key, "Working Directory", nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) return static_cast<uint32_t>(read);
  // size counts bytes with the terminator, so 2 or less means at most one character.
  if (size <= 2) return ERROR_INVALID_DATA;
  *folder = value;
  // Remembered on every successful read, so a later run can still find the folder once the key is
  // gone.
  setup_ini.Write({{"Common", "TheBatPath", *folder}});
  return 0;
}

uint32_t InstallTheBatPlugin(SGW32P& state, const IniFile& setup_ini,
                             const std::string& product_folder) {
  const std::string source_folder = WithBackslash(product_folder);
  std::string bat_folder;
  if (const uint32_t error = GetTheBatFolder(setup_ini, &bat_folder)) return error;
  bat_folder = WithBackslash(bat_folder);

  const std::string checkers = bat_folder + "avconfig.ini";
  // The checker entry is the prefix, the folder and the library name, for example
  // "TAVDLLPlugin.C:\Bat\RxBatEx.bav".
  const std::string checker = "TAVDLLPlugin." + bat_folder + kLibrary;
  // An unreadable list (1006) is left alone: the library stays as it is too.
  const uint32_t listed = FindListed(checkers, "Checkers", checker);
  // Found refreshes the library copy, not found copies it and lists it, and a read error does
  // neither.
  if (listed == kNumberedEntryNotFound || listed == kNumberedEntryFound)
    CopyLibrary(state, source_folder, bat_folder);
  if (listed == kNumberedEntryNotFound)
    AppendNumberedEntry(checkers, "Checkers", "Checker #", checker);

  const std::string plugins = bat_folder + "TBPlugin.INI";
  const std::string plugin = source_folder + kPlugin;
  // The plug-in is listed at its place in the product folder and nothing is copied; found or
  // unreadable leaves the list alone.
  if (FindListed(plugins, "Plugins", plugin) == kNumberedEntryNotFound)
    AppendNumberedEntry(plugins, "Plugins", "Plugin #", plugin);
  return 0;
}

uint32_t UninstallTheBatPlugin(SGW32P& state, const IniFile& setup_ini, bool delete_library) {
  std::string bat_folder;
  if (const uint32_t error = GetTheBatFolder(setup_ini, &bat_folder)) return error;
  // Lines are matched by the bare file names, whatever folder precedes them; only the final
  // renumbering's result is returned.
  RemoveNumberedEntries(bat_folder, "avconfig.ini", "Checkers", kLibrary);
  RenumberEntries(bat_folder, "avconfig.ini", "Checkers", "Checker #%d");
  RemoveNumberedEntries(bat_folder, "TBPlugin.INI", "Plugins", kPlugin);
  const uint32_t renumbered = RenumberEntries(bat_folder, "TBPlugin.INI", "Plugins", "Plugin #%d");
  if (delete_library) RemoveFile(state, JoinPath(bat_folder, kLibrary), true, true, false);
  return renumbered;
}

uint32_t DeleteOutlookExtensionCache(SGW32P& state) {
  std::string cache;
  // On NT the cache lies under the user's Local AppData; otherwise it lies under the Windows
  // folder's Application Data.
  if (IsNtFamily()) {
    const std::string local = LocalAppDataFolder();
    // With no recorded folder there is nothing to delete, and the result is still 0.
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
