// The setup engine of a test build: when HKLM\Software\VrqTestHooks names a pause in its value
// VRQ_PLACING_HOLD, each file whose destination's name is VRQ_PLACING_HOLD_FILE (any, without
// one) signals the event "<name>.held" once its new content waits beside the destination, and
// waits (up to a minute) for "<name>.release". The product's engine links
// system/placing_hold_for_process_win.cpp instead and never reads these names.
#include <windows.h>

#include <string>

#include "system/file_moves.h"
#include "system/handles.h"

namespace vrq {
namespace {

constexpr DWORD kReleaseWaitMs = 60000;

void HoldPlacing(const std::string& destination, const std::string&) {
  RegKey key;
  std::string name, file;
  if (key.Open(HKEY_LOCAL_MACHINE, "Software\\VrqTestHooks") != ERROR_SUCCESS ||
      key.ReadString("VRQ_PLACING_HOLD", &name) != ERROR_SUCCESS || name.empty())
    return;
  if (key.ReadString("VRQ_PLACING_HOLD_FILE", &file) == ERROR_SUCCESS && !file.empty()) {
    const size_t slash = destination.find_last_of("\\/");
    const std::string own = slash == std::string::npos ? destination : destination.substr(slash + 1);
    if (lstrcmpiA(own.c_str(), file.c_str()) != 0) return;
  }
  ScopedHandle held(CreateEventA(nullptr, TRUE, FALSE, (name + ".held").c_str()));
  ScopedHandle release(CreateEventA(nullptr, TRUE, FALSE, (name + ".release").c_str()));
  if (!held || !release) return;
  SetEvent(held.get());
  WaitForSingleObject(release.get(), kReleaseWaitMs);
}

}  // namespace

PlacingHold PlacingHoldForProcess() { return HoldPlacing; }

}  // namespace vrq
