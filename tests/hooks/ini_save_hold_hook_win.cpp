// The setup engine of a test build: when HKLM\Software\VrqTestHooks names a pause in its value
// VRQ_SETTINGS_HOLD, each save of a settings file whose name is VRQ_SETTINGS_HOLD_FILE (any,
// without one) signals the event "<name>.held" when half of the new text is written, and waits
// (up to a minute) for "<name>.release". The product's engine links
// config/ini_save_hold_for_process_win.cpp instead and never reads these names.
#include "config/ini_save_hold.h"
#include "tests/hooks/named_hold_win.h"

namespace vrq {
namespace {

void HoldSettingsSave(const std::string& path) {
  test::HoldWhereTheTestAsks("VRQ_SETTINGS_HOLD", "VRQ_SETTINGS_HOLD_FILE", path);
}

}  // namespace

IniSaveHold IniSaveHoldForProcess() { return HoldSettingsSave; }

}  // namespace vrq
