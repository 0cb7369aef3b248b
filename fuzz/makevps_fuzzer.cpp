// MakeVps over a vps full package file and a vpsm differential package file made of the input:
// its first two bytes give the length of the vps file, the rest is the vpsm file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/setup_log.h"
#include "fuzz/fuzz_files.h"
#include "packages/package_limits.h"
#include "packages/package_rebuild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t vps_length = std::min<size_t>(static_cast<size_t>(data[0]) << 8 | data[1], size - 2);
  vrq::fuzz::WriteScratchFile(vrq::fuzz::ScratchFile("vps-1.vpu"), data + 2, vps_length);
  vrq::fuzz::WriteScratchFile(vrq::fuzz::ScratchFile("vpsm-2.vpu"), data + 2 + vps_length, size - 2 - vps_length);
  vrq::SetupLog log;
  std::vector<uint8_t> database{1};
  const uint32_t result = vrq::MakeVps(vrq::fuzz::ScratchFile(""), 1, 2, log, &database);
  if (result != 0 && result != 0x20000011) vrq::fuzz::Fail("MakeVps result");
  if (result != 0 && !database.empty()) vrq::fuzz::Fail("a failed MakeVps left a database");
  if (database.size() > vrq::kMaxHeldExpansion) vrq::fuzz::Fail("database beyond the bound");
  return 0;
}
