#include "engine/statistics_report.h"

#include "base/string_printf.h"
#include "engine/operations.h"
#include "engine/run_state.h"

namespace vrq {
namespace {

// Each line is formatted into a buffer of 32768 characters: a longer one is cut there.
constexpr size_t kLineLimit = 32767;

template <typename... Args>
void AddLine(std::string& body, const char* format, Args... args) {
  std::string line = StringPrintf(format, args...);
  if (line.size() > kLineLimit) line.resize(kLineLimit);
  body += line;
}

// The customer identifier as the server counts it: without the text after its last "-".
std::string SerialText(const std::string& customer_id) {
  if (customer_id.empty()) return "Invalid";
  const size_t dash = customer_id.rfind('-');
  return dash == std::string::npos ? customer_id : customer_id.substr(0, dash);
}

}  // namespace

bool ShouldSendStatisticsReport(const StatisticsConditions& c) {
  if (!c.has_current_server || !c.inet || c.files <= 0) return false;
  if (c.operation == INST_OP_UNINSTALL || c.operation == INST_OP_CHECK_UPDATE) return false;
  return c.result != kSetupNothingDone && c.result != 0x2000001B && c.result != kCancelledByUser;
}

std::string StatisticsReportBody(const StatisticsFacts& f) {
  const auto updated = [&f](int bit) { return (f.updated_parts >> bit) & 1 ? 1 : 0; };
  std::string body;
  body += "statver=2.00\n";
  AddLine(body, "lan_addr=%s\nlan_ip=%s\n", f.host_name.c_str(), f.host_address.c_str());
  AddLine(body, "serial=%s\n", SerialText(f.customer_id).c_str());
  AddLine(body, "product=%s\nversion=%d\n", SGW32P::kProductCode, SGW32P::Build());
  AddLine(body, "part.program=%d,%d,%d\n", f.installed_build, f.latest_version[0], updated(0));
  AddLine(body, "part.setup=%d,%d,%d\n", SGW32P::Build(), f.latest_version[3], updated(3));
  AddLine(body, "part.news=%d,%d,%d\n", f.version_at_start[2], f.latest_version[2], updated(2));
  AddLine(body, "part.vps=%d,%d,%d\n", f.version_at_start[1], f.latest_version[1], updated(1));
  if (!f.guid.empty()) AddLine(body, "guid=%s\n", f.guid.c_str());
  AddLine(body, "os=win,%d,%d,%d,%d,%d\n", static_cast<int>(f.os.major), static_cast<int>(f.os.minor),
          static_cast<int>(f.os.platform), static_cast<int>(f.os.build),
          static_cast<int>(f.os.service_pack_word & 0xFFFF));
  AddLine(body, "lang=%04X\n", static_cast<unsigned>(f.language));
  if (!f.oem_id.empty()) AddLine(body, "oem=%s\n", f.oem_id.c_str());
  AddLine(body, "server=%s\n", f.server.c_str());
  AddLine(body, "files=%d\nbytes=%d\n", f.files, f.bytes);
  AddLine(body, "tspan=%d\n", f.milliseconds / 1000);
  AddLine(body, "status=%08x\n", f.status);
  return body;
}

}  // namespace vrq
