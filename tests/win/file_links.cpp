/*
 * Makes folder links and Unix-side names for tests, under Windows or Wine. MakeFolderLink first
 * tries a real junction: it makes a fresh empty folder and sets on it the mount-point buffer that
 * JunctionReparseData builds. If that fails under Wine, it makes a Unix symbolic link with /bin/ln
 * through RunUnix instead. The Unix-path helpers use Wine's kernel32 export. Each Wine export is
 * looked up at every call, so outside Wine they give empty or false.
 */
#include "tests/win/file_links.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace vrq {
namespace test {
namespace {

// The mount-point form of REPARSE_DATA_BUFFER, which the SDK headers keep to the driver kit.
struct MountPointReparse {
  // Offsets and lengths are in bytes; the offsets count from paths, and data_length counts
  // everything after the first eight bytes.
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  WCHAR paths[1];
};

// Wine's own exports: the Unix name of a Windows path, and starting a Unix program.
using UnixFileNameFn = char*(CDECL*)(const WCHAR*);
using UnixSpawnFn = LONG(CDECL*)(char* const*, int);

// Each byte gives at most one UTF-16 unit, so text.size() + 1 units always fit; n counts the
// terminating NUL, and a failed conversion (n of 0) gives an empty string.
std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(n > 0 ? n - 1 : 0);
  return wide;
}

// The reparse point goes on an existing, empty folder; on failure the folder is removed again so
// the name is free for the Unix fallback in MakeFolderLink.
bool MakeJunction(const std::string& link, const std::string& target) {
  if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
  HANDLE folder = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool made = false;
  if (folder != INVALID_HANDLE_VALUE) {
    std::vector<unsigned char> buffer = JunctionReparseData(target);
    DWORD returned = 0;
    made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                           static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) != 0;
    CloseHandle(folder);
  }
  if (!made) RemoveDirectoryA(link.c_str());
  return made;
}

bool MakeUnixLink(const std::string& link, const std::string& unix_target) {
  const std::string unix_link = UnixPathOfEntry(link);
  if (unix_link.empty() || unix_target.empty()) return false;
  RunUnix({"/bin/ln", "-s", unix_target, unix_link});
  return true;  // the callers check what Windows sees
}

}  // namespace

std::vector<unsigned char> JunctionReparseData(const std::string& target) {
  const std::wstring substitute = L"\\??\\" + Wide(target), print = Wide(target);
  const size_t substitute_bytes = substitute.size() * sizeof(WCHAR);
  const size_t print_bytes = print.size() * sizeof(WCHAR);
  const size_t paths_bytes = substitute_bytes + print_bytes + 2 * sizeof(WCHAR);
  std::vector<unsigned char> buffer(offsetof(MountPointReparse, paths) + paths_bytes);
  auto* reparse = reinterpret_cast<MountPointReparse*>(buffer.data());
  reparse->tag = IO_REPARSE_TAG_MOUNT_POINT;
  reparse->data_length =
      static_cast<WORD>(buffer.size() - offsetof(MountPointReparse, substitute_offset));
  reparse->substitute_length = static_cast<WORD>(substitute_bytes);
  reparse->print_offset = static_cast<WORD>(substitute_bytes + sizeof(WCHAR));
  reparse->print_length = static_cast<WORD>(print_bytes);
  BYTE* paths = reinterpret_cast<BYTE*>(reparse->paths);
  memcpy(paths, substitute.c_str(), substitute_bytes);
  memcpy(paths + reparse->print_offset, print.c_str(), print_bytes);
  return buffer;
}

std::string UnixPath(const std::string& path) {
  auto unix_name = reinterpret_cast<UnixFileNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return std::string();
  char* name = unix_name(Wide(path).c_str());
  if (!name) return std::string();
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// Only the folder is translated, so a link or a missing entry as the last part is not resolved:
// "C:\a\b" gives the Unix name of "C:\a" plus "/b".
std::string UnixPathOfEntry(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) return std::string();
  const std::string folder = UnixPath(path.substr(0, slash));
  return folder.empty() ? folder : folder + "/" + path.substr(slash + 1);
}

// True means only that the export was found, not how the program ended.
bool RunUnix(std::vector<std::string> arguments) {
  auto spawn = reinterpret_cast<UnixSpawnFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
  if (!spawn) return false;
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  spawn(argv.data(), 1);
  return true;
}

bool RunningUnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// MakeUnixLink cannot tell whether ln worked, so the link counts only when Windows then sees both
// the directory and reparse-point attributes.
LinkKind MakeFolderLink(const std::string& link, const std::string& target) {
  const DWORD wanted = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (MakeJunction(link, target)) return LinkKind::kJunction;
  if (!RunningUnderWine() || !MakeUnixLink(link, UnixPath(target))) return LinkKind::kNone;
  const DWORD attributes = GetFileAttributesA(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & wanted) == wanted
             ? LinkKind::kUnixLink
             : LinkKind::kNone;
}

// The link dangles at a ".nowhere" sibling that is never made. A folder that does get created is
// removed again, and the result is false.
bool MakeTakenButInvisibleName(const std::string& path) {
  if (!RunningUnderWine()) return false;
  const std::string unix_path = UnixPathOfEntry(path);
  if (unix_path.empty() || !MakeUnixLink(path, unix_path + ".nowhere")) return false;
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  if (CreateDirectoryA(path.c_str(), nullptr)) {
    RemoveDirectoryA(path.c_str());
    return false;
  }
  return GetLastError() == ERROR_ALREADY_EXISTS;
}

void RemoveUnixLink(const std::string& path) {
  if (!RunningUnderWine()) return;
  const std::string unix_path = UnixPathOfEntry(path);
  if (!unix_path.empty()) RunUnix({"/bin/rm", "-f", unix_path});
}

}  // namespace test
}  // namespace vrq
