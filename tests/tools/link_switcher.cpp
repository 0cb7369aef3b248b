// An attacker of the update service: it keeps changing what one path below the service's folder
// leads to, between a folder with a signed program and one with an unsigned program of the same
// name, as fast as it can, until a stop file appears.
//   link_switcher.exe link LINK FOLDER_A FOLDER_B STOP_FILE
//       LINK (a link to FOLDER_A already) is pointed at B, at A, at B ... Windows: the junction
//       is given the other target in place. Wine, which cannot make junctions: a Unix shell
//       replaces the Unix link that stands in for one by another, atomically (rename).
//   link_switcher.exe rename NAME OTHER STOP_FILE
//       two real folders trade names: NAME to a third name, OTHER to NAME, the third to OTHER;
//       a step that fails (the folder is held) is tried again.
// Exits 0 once the stop file is there, 2 on bad arguments or when the link cannot be changed.
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "system/handles.h"

namespace {

// The mount-point form of REPARSE_DATA_BUFFER, which the SDK headers keep to the driver kit.
struct MountPointReparse {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  WCHAR paths[1];
};

using UnixFileNameFn = char*(CDECL*)(const WCHAR*);
using UnixSpawnFn = LONG(CDECL*)(char* const*, int);

bool Stopped(const std::string& stop_file) {
  return GetFileAttributesA(stop_file.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(n > 0 ? n - 1 : 0);
  return wide;
}

std::vector<BYTE> MountPoint(const std::string& target) {
  const std::wstring substitute = L"\\??\\" + Wide(target), print = Wide(target);
  const size_t substitute_bytes = substitute.size() * sizeof(WCHAR);
  const size_t print_bytes = print.size() * sizeof(WCHAR);
  std::vector<BYTE> buffer(offsetof(MountPointReparse, paths) + substitute_bytes + print_bytes +
                           2 * sizeof(WCHAR));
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

int SwitchJunction(const std::string& link, const std::string& a, const std::string& b,
                   const std::string& stop_file) {
  const std::vector<BYTE> targets[] = {MountPoint(b), MountPoint(a)};
  for (size_t i = 0; !Stopped(stop_file); i ^= 1) {
    vrq::ScopedHandle folder(CreateFileA(
        link.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD returned = 0;
    if (!folder || !DeviceIoControl(
                       folder.get(), FSCTL_SET_REPARSE_POINT, const_cast<BYTE*>(targets[i].data()),
                       static_cast<DWORD>(targets[i].size()), nullptr, 0, &returned, nullptr))
      return 2;
  }
  return 0;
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

// Under Wine: the Unix name of a path whose last part is a link (Wine would follow it).
std::string UnixPathOfEntry(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) return std::string();
  const std::string folder = UnixPath(path.substr(0, slash));
  return folder.empty() ? folder : folder + "/" + path.substr(slash + 1);
}

int SwitchUnixLink(const std::string& link, const std::string& a, const std::string& b,
                   const std::string& stop_file) {
  auto spawn = reinterpret_cast<UnixSpawnFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
  // $1 the link, $2 and $3 its two targets, $4 the stop file.
  const char* const script =
      "while [ ! -e \"$4\" ]; do"
      " ln -sfn \"$3\" \"$1.new\" && mv -T \"$1.new\" \"$1\";"
      " ln -sfn \"$2\" \"$1.new\" && mv -T \"$1.new\" \"$1\";"
      " done";
  std::vector<std::string> arguments = {"/bin/sh",
                                        "-c",
                                        script,
                                        "link_switcher",
                                        UnixPathOfEntry(link),
                                        UnixPath(a),
                                        UnixPath(b),
                                        UnixPathOfEntry(stop_file)};
  for (const std::string& argument : arguments)
    if (argument.empty() || !spawn) return 2;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  spawn(argv.data(), 1);  // returns when the shell has seen the stop file
  return 0;
}

bool RunningUnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

int SwapFolders(const std::string& name, const std::string& other, const std::string& stop_file) {
  const std::string third = name + ".swap";
  const std::string steps[][2] = {{name, third}, {other, name}, {third, other}};
  for (size_t step = 0; !Stopped(stop_file);) {
    if (MoveFileA(steps[step][0].c_str(), steps[step][1].c_str())) step = (step + 1) % 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "link" && argc == 6)
    return RunningUnderWine() ? SwitchUnixLink(argv[2], argv[3], argv[4], argv[5])
                              : SwitchJunction(argv[2], argv[3], argv[4], argv[5]);
  if (mode == "rename" && argc == 5) return SwapFolders(argv[2], argv[3], argv[4]);
  return 2;
}
