// The product's shortcuts: those of earlier versions removed before an installation, the Start
// menu group, desktop shortcut, web-site shortcut and context-menu handler made after it.
// (Windows only.)
#pragma once

#include <cstdint>
#include <string>

#include "engine/run_state.h"

namespace vrq {

struct ShortcutTexts {
  std::string help_name;      // string 22005 "Help.lnk"
  std::string web_site_name;  // string 22003 "Ravix! Web Site.url"
};

void RemoveEarlierShortcuts(SGW32P& state);

// Always 0: each failure is logged.
uint32_t CreateProductShortcuts(SGW32P& state, const ShortcutTexts& texts);

}  // namespace vrq
