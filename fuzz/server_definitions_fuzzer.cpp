// Reading server definition files of any content through the portable reader, then choosing
// and striking off servers until none is left. The first byte picks the kind, whether a mirror
// is configured, whether a product code is given and whether maintenance is ignored.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/ini_text.h"
#include "fuzz/fuzz_files.h"
#include "network/server_definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const int kind = 1 + control % 3;
  const bool ignore_maintenance = (control & 0x10) != 0;

  vrq::SetupLog log;
  vrq::ServerDefinitions servers(log);
  servers.SetPriorities(vrq::ServerKindName(kind));
  if (control & 0x04) servers.SetMirrorUrl("http://a");
  unsigned next = control;
  servers.random = [&next] { return static_cast<int>(next++ * 2654435761u >> 1); };

  const vrq::IniText ini(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  servers.ParseDefinitions(kind, ini, (control & 0x08) ? "rx_pro" : "");

  const int count = servers.ServerCount(kind);
  if (count != servers.TotalServerCount()) vrq::fuzz::Fail("the only kind's count is not the total");
  for (const vrq::ServerRecord& record : servers.Servers(kind))
    if (record.name.empty() || record.url.empty() || record.url.size() > 259 || record.name.size() > 259)
      vrq::fuzz::Fail("a record without a name or url, or with a value beyond 259 characters");

  // Every available server is chosen once before none is left.
  for (int chosen = 0;; ++chosen) {
    if (!servers.SelectAny(ignore_maintenance)) {
      const uint32_t error = servers.last_selection_error();
      if (error != vrq::kSetupNoServer && error != vrq::kSetupServersInMaintenance)
        vrq::fuzz::Fail("a failed selection without its error");
      break;
    }
    if (chosen >= count) vrq::fuzz::Fail("more servers chosen than there are");
    const vrq::ServerRecord& current = servers.CurrentServer();
    if (!current.available) vrq::fuzz::Fail("an unavailable server was chosen");
    if (servers.ServerUrl("servers.def") != current.url + "/servers.def") vrq::fuzz::Fail("wrong URL");
    servers.InvalidateCurrent();
  }
  return 0;
}
