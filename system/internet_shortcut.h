// Internet shortcut files (.url): an INI file the shell opens in the browser. (Windows only.)
#pragma once

#include <cstdint>
#include <string>

#include "engine/run_state.h"

namespace vrq {

// Replaces `file` with one holding "BASEURL" = base_url in [DEFAULT] and "URL" = url in
// [InternetShortcut]; nothing of an earlier file is kept. 0.
uint32_t WriteInternetShortcut(SGW32P& state, const std::string& file, const std::string& base_url,
                               const std::string& url);

}  // namespace vrq
