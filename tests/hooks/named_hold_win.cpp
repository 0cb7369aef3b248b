#include "tests/hooks/named_hold_win.h"

#include <windows.h>

#include "system/handles.h"

namespace vrq {
namespace test {
namespace {
constexpr DWORD kReleaseWaitMs = 60000;
}

void HoldWhereTheTestAsks(const char* pause_value, const char* file_value, const std::string& path) {
  RegKey key;
  std::string name, file;
  if (key.Open(HKEY_LOCAL_MACHINE, "Software\\VrqTestHooks") != ERROR_SUCCESS ||
      key.ReadString(pause_value, &name) != ERROR_SUCCESS || name.empty())
    return;
  if (key.ReadString(file_value, &file) == ERROR_SUCCESS && !file.empty()) {
    const size_t slash = path.find_last_of("\\/");
    const std::string own = slash == std::string::npos ? path : path.substr(slash + 1);
    if (lstrcmpiA(own.c_str(), file.c_str()) != 0) return;
  }
  ScopedHandle held(CreateEventA(nullptr, TRUE, FALSE, (name + ".held").c_str()));
  ScopedHandle release(CreateEventA(nullptr, TRUE, FALSE, (name + ".release").c_str()));
  if (!held || !release) return;
  SetEvent(held.get());
  WaitForSingleObject(release.get(), kReleaseWaitMs);
}

}  // namespace test
}  // namespace vrq
