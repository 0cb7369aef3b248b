#include "config/ini_save_hold.h"

namespace vrq {

IniSaveHold IniSaveHoldForProcess() { return nullptr; }

}  // namespace vrq
