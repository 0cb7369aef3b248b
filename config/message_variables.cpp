#include "config/message_variables.h"

#include <cstdlib>

#include "base/engine_build.h"
#include "base/string_printf.h"
#include "network/text_helpers.h"

namespace vrq {
namespace {

void ReplaceAll(std::string& text, const std::string& variable, const std::string& value) {
  for (size_t at = text.find(variable); at != std::string::npos;
       at = text.find(variable, at + value.size()))
    text.replace(at, variable.size(), value);
}

}  // namespace

std::string ExpandMessageVariables(const std::string& text, const MessageVariableFacts& facts) {
  // Without the Internet there is no server to name, whatever the transport last touched.
  const bool named = facts.inet && !facts.server_name.empty();
  const std::string address = named && !facts.server_address.empty() ? facts.server_address
                                                                      : "unknown";
  const uint32_t seconds = static_cast<uint32_t>(facts.milliseconds / 1000);
  std::string out = text;
  ReplaceAll(out, "%ROPATH%", facts.program_folder);
  ReplaceAll(out, "%CURR_SERV_NAME%", named ? facts.server_name : "unknown");
  ReplaceAll(out, "%CURR_SERV_PORT%", StringPrintf("%ld", facts.server_port));
  ReplaceAll(out, "%CURR_SERV_IP%", address);
  ReplaceAll(out, "%CURR_SERV_URL%", facts.server_target);
  ReplaceAll(out, "%DLD_FILES%", StringPrintf("%d", facts.files));
  ReplaceAll(out, "%DLD_BYTES%", StringPrintf("%d", facts.bytes));
  ReplaceAll(out, "%DLD_KBYTES%", facts.kilobytes_text);
  ReplaceAll(out, "%DLD_TIME_MS%", StringPrintf("%d", static_cast<int>(seconds)));
  ReplaceAll(out, "%HTTP_CODE%", StringPrintf("%d", static_cast<int>(facts.http_status)));
  ReplaceAll(out, "%DLD_TIME%", DurationText(seconds));
  ReplaceAll(out, "%SERVERS_COUNT%", StringPrintf("%d", facts.servers_count));
  ReplaceAll(out, "%SETUP_VER_OLD%", StringPrintf("%ld", facts.installed_build));
  ReplaceAll(out, "%SETUP_VER%", std::to_string(EngineBuild()));
  ReplaceAll(out, "%TIME_NOW%", facts.date_text);
  return out;
}

std::string KilobytesText(int64_t bytes, const NumberStyle& style) {
  // Hundredths of a kilobyte, rounded half up, in integers: no floating-point digits to differ.
  const bool negative = bytes < 0;
  const uint64_t magnitude = negative ? static_cast<uint64_t>(-bytes) : static_cast<uint64_t>(bytes);
  const uint64_t hundredths = (magnitude * 100 + 512) / 1024;
  std::string whole = std::to_string(hundredths / 100);
  if (style.group > 0)
    for (int at = static_cast<int>(whole.size()) - style.group; at > 0; at -= style.group)
      whole.insert(static_cast<size_t>(at), style.thousands);
  return (negative ? "-" : "") + whole + style.decimal +
         StringPrintf("%02u", static_cast<unsigned>(hundredths % 100));
}

}  // namespace vrq
