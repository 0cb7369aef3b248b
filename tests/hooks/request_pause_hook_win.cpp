// The update service of a test build: when HKLM\Software\VrqTestHooks names a pause in its
// value VRQ_SERVICE_HOLD, each request signals the event "<name>.held" once its program is
// checked and held, and waits (up to a minute) for "<name>.release" before starting it. The
// product's service links service/request_pause_win.cpp instead and never reads these names.
#include <windows.h>

#include <string>

#include "service/request_pause_win.h"
#include "system/handles.h"

namespace vrq {
namespace {

constexpr DWORD kReleaseWaitMs = 60000;

std::string PauseName() {
  RegKey key;
  std::string name;
  if (key.Open(HKEY_LOCAL_MACHINE, "Software\\VrqTestHooks") != ERROR_SUCCESS ||
      key.ReadString("VRQ_SERVICE_HOLD", &name) != ERROR_SUCCESS)
    return std::string();
  return name;
}

}  // namespace

void PauseBetweenCheckAndStart() {
  const std::string name = PauseName();
  if (name.empty()) return;
  ScopedHandle held(CreateEventA(nullptr, TRUE, FALSE, (name + ".held").c_str()));
  ScopedHandle release(CreateEventA(nullptr, TRUE, FALSE, (name + ".release").c_str()));
  if (!held || !release) return;
  SetEvent(held.get());
  WaitForSingleObject(release.get(), kReleaseWaitMs);
}

}  // namespace vrq
