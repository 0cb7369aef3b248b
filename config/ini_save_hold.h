// A point in the middle of writing a settings file's new text, where a test build can stop the
// engine to show that a run killed while saving loses nothing. The product has none.
#pragma once

#include <string>

namespace vrq {

// Called with the settings file's path when half of its new text is written beside it.
using IniSaveHold = void (*)(const std::string& path);

// The process's hold, or null (the product's engine: config/ini_save_hold_for_process_win.cpp;
// a test build's: tests/hooks/ini_save_hold_hook_win.cpp).
IniSaveHold IniSaveHoldForProcess();

// Every IniFile::Write of the process stops at `hold`; null for none.
void SetIniSaveHold(IniSaveHold hold);

}  // namespace vrq
