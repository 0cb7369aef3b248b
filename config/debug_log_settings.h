// The optional debug log: a continuous copy of the setup log, configured in setup.ini.
#pragma once

#include <cstdint>
#include <string>

#include "config/ini_reader.h"
#include "config/setup_log.h"

namespace vrq {

struct DebugLogSettings {
  bool enable = false;
  std::string file_name = "SetupDbg.log";
  int verbosity = lvl::dbg;
  int limit = 1;  // flush interval
  uint32_t max_size = SetupLog::kNoSizeLimit;
  uint32_t min_size = SetupLog::kDefaultMinSize;
};

// Reads section "BufferLog" of setup.ini.
DebugLogSettings ReadDebugLogSettings(const IniReader& setup_ini);

// Hands the size limits to the log and, when enabled, starts the continuous debug log; a file
// name without a backslash is placed in the setup folder.
void ApplyDebugLogSettings(const DebugLogSettings& settings, const std::string& setup_folder,
                           SetupLog& log);

}  // namespace vrq
