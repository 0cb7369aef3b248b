// The setup engine of a test build: when HKLM\Software\VrqTestHooks names a pause in its value
// VRQ_SETTINGS_HOLD, each save of a settings file whose name is VRQ_SETTINGS_HOLD_FILE (any,
// without one) signals the event "<name>.held" when half of the new text is written, and waits
// (up to a minute) for "<name>.release". The product's engine links
// config/ini_save_hold_for_process_win.cpp instead and never reads these names.
#include <windows.h>

#include <string>

#include "config/ini_save_hold.h"
#include "system/handles.h"

namespace vrq {
namespace {

constexpr DWORD kReleaseWaitMs = 60000;

void HoldSettingsSave(const std::string& path) {
  RegKey key;
  std::string name, file;
  if (key.Open(HKEY_LOCAL_MACHINE, "Software\\VrqTestHooks") != ERROR_SUCCESS ||
      key.ReadString("VRQ_SETTINGS_HOLD", &name) != ERROR_SUCCESS || name.empty())
    return;
  if (key.ReadString("VRQ_SETTINGS_HOLD_FILE", &file) == ERROR_SUCCESS && !file.empty()) {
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

}  // namespace

IniSaveHold IniSaveHoldForProcess() { return HoldSettingsSave; }

}  // namespace vrq
