/*
 * Reads the BufferLog keys, each defaulting to the struct's value, and applies them to the setup
 * log.
 */
#include "config/debug_log_settings.h"

#include "base/path_join.h"

namespace vrq {

DebugLogSettings ReadDebugLogSettings(const IniReader& ini) {
  const char* const kSection = "BufferLog";
  DebugLogSettings s;
  // Enable is a number: any value other than 0 turns the debug log on.
  s.enable = ini.GetUnsigned(kSection, "Enable", 0) != 0;
  s.file_name = ini.GetString(kSection, "FileName", s.file_name);
  s.verbosity = static_cast<int>(ini.GetUnsigned(kSection, "Verbosity", s.verbosity));
  s.limit = static_cast<int>(ini.GetUnsigned(kSection, "Limit", s.limit));
  s.max_size = ini.GetUnsigned(kSection, "MaxSize", s.max_size);
  s.min_size = ini.GetUnsigned(kSection, "MinSize", s.min_size);
  return s;
}

void ApplyDebugLogSettings(const DebugLogSettings& settings, const std::string& setup_folder,
                           SetupLog& log) {
  // The size limits are set before the enable check, so they hold even when no debug log starts.
  log.set_max_size(settings.max_size);
  log.set_min_size(settings.min_size);
  if (!settings.enable) return;
  // A plain name joins the setup folder: "SetupDbg.log" with "C:\Setup" gives
  // "C:\Setup\SetupDbg.log".
  std::string path = settings.file_name.find('\\') == std::string::npos
                         ? JoinPath(setup_folder, settings.file_name)
                         : settings.file_name;
  log.StartContinuous(path, settings.verbosity, kLogFormatText, settings.limit);
}

}  // namespace vrq
