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
#include <string>
#include <vector>

#include "system/handles.h"
#include "tests/win/file_links.h"

namespace {

using vrq::test::JunctionReparseData;
using vrq::test::RunningUnderWine;
using vrq::test::RunUnix;
using vrq::test::UnixPath;
using vrq::test::UnixPathOfEntry;

bool Stopped(const std::string& stop_file) {
  return GetFileAttributesA(stop_file.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int SwitchJunction(const std::string& link, const std::string& a, const std::string& b,
                   const std::string& stop_file) {
  const std::vector<unsigned char> targets[] = {JunctionReparseData(b), JunctionReparseData(a)};
  for (size_t i = 0; !Stopped(stop_file); i ^= 1) {
    vrq::ScopedHandle folder(CreateFileA(
        link.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD returned = 0;
    if (!folder || !DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT,
                                    const_cast<unsigned char*>(targets[i].data()),
                                    static_cast<DWORD>(targets[i].size()), nullptr, 0, &returned,
                                    nullptr))
      return 2;
  }
  return 0;
}

int SwitchUnixLink(const std::string& link, const std::string& a, const std::string& b,
                   const std::string& stop_file) {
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
    if (argument.empty()) return 2;
  // Returns when the shell has seen the stop file.
  return RunUnix(arguments) ? 0 : 2;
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
