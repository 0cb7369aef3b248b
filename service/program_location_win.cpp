#include "service/program_location_win.h"

#include <windows.h>

#include <vector>

#include "service/pipe_request.h"

namespace vrq {
namespace {

// Absolute, with "." and ".." resolved, and in long names where the system can tell them (a
// short name of the same folder must not be refused for its spelling). Empty when it fails.
std::string AbsoluteLongPath(const std::string& path) {
  std::vector<char> full(32768);
  const DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return std::string();
  typedef DWORD(WINAPI * LongPathFunction)(LPCSTR, LPSTR, DWORD);
  // Windows 98 and 2000 have it; on NT 4 the full path stands as it is.
  LongPathFunction long_path = reinterpret_cast<LongPathFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetLongPathNameA")));
  std::vector<char> longer(32768);
  if (long_path) {
    const DWORD long_length = long_path(full.data(), longer.data(), static_cast<DWORD>(longer.size()));
    if (long_length > 0 && long_length < longer.size()) return std::string(longer.data(), long_length);
  }
  return std::string(full.data(), length);
}

std::string ServiceFolder() {
  char module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string folder(module, length);
  const size_t slash = folder.find_last_of('\\');
  return slash == std::string::npos ? std::string() : AbsoluteLongPath(folder.substr(0, slash));
}

}  // namespace

bool IsBelowServiceFolder(const std::string& program) {
  const std::string path = AbsoluteLongPath(program);
  return !path.empty() &&
         IsPathBelowFolder(path, ServiceFolder(),
                           [](unsigned char c) { return IsDBCSLeadByte(c) != FALSE; });
}

}  // namespace vrq
