// Difference instructions and buffer-transformation scripts over arbitrary bytes. The first
// two bytes choose the output length, the third how much of the rest is the old payload. Where
// the instructions apply, the output bound must be exactly what they wrote.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "packages/buffer_transform.h"
#include "packages/difference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> script_output;
  vrq::PerformBufferTransformations(data, size, &script_output);
  if (size < 3) return 0;
  const size_t output_length = static_cast<size_t>(data[0]) << 8 | data[1];
  const size_t rest = size - 3;
  const size_t old_length = rest * data[2] / 255;
  const uint8_t* old_payload = data + 3;
  const uint8_t* instructions = data + 3 + old_length;
  const size_t instructions_length = rest - old_length;
  std::vector<uint8_t> output(output_length);
  vrq::PerformDiff(old_payload, old_length, output.data(), output.size(), instructions, instructions_length);

  const uint64_t bound = vrq::DiffOutputBound(instructions, instructions_length, old_length);
  if (bound > (1 << 20)) return 0;
  // Two runs into one byte more than the bound, filled differently: a byte both runs leave as
  // filled was not written.
  std::vector<uint8_t> low(bound + 1, 0x00), high(bound + 1, 0xFF);
  const bool ok = vrq::PerformDiff(old_payload, old_length, low.data(), low.size(), instructions, instructions_length);
  vrq::PerformDiff(old_payload, old_length, high.data(), high.size(), instructions, instructions_length);
  if (ok && (low[bound] != 0x00 || high[bound] != 0xFF)) vrq::fuzz::Fail("wrote beyond the bound");
  if (ok && bound > 0 && low[bound - 1] != high[bound - 1]) vrq::fuzz::Fail("wrote less than the bound");
  return 0;
}
