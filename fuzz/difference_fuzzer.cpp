// Difference instructions and buffer-transformation scripts over arbitrary bytes. The first
// two bytes choose the output length, the third how much of the rest is the old payload. Where
// the instructions apply, the output bound must be exactly what they wrote; the streamed
// application (both its passes) must agree with PerformDiff in verdict, bytes and count.
#include <algorithm>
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
  const bool applied =
      vrq::PerformDiff(old_payload, old_length, output.data(), output.size(), instructions, instructions_length);
  const uint64_t bound = vrq::DiffOutputBound(instructions, instructions_length, old_length);

  std::vector<uint8_t> streamed;
  uint64_t produced = 0, checked = 0;
  vrq::MemoryOldPayload old(old_payload);
  vrq::DiffStreamTarget target;
  target.old_length = old_length;
  target.old = &old;
  target.output_length = output_length;
  target.sink = [&](const uint8_t* piece, size_t length) {
    if (length == 0 || streamed.size() + length > output_length) vrq::fuzz::Fail("a piece beyond the output");
    streamed.insert(streamed.end(), piece, piece + length);
    return true;
  };
  vrq::MemoryInstructions commands(instructions, instructions_length);
  const bool stream_applied = vrq::ApplyDiffStream(commands, target, &produced);
  vrq::DiffStreamTarget first_pass;
  first_pass.old_length = old_length;
  first_pass.sink = [](const uint8_t*, size_t) -> bool { vrq::fuzz::Fail("the first pass wrote"); };
  vrq::MemoryInstructions again(instructions, instructions_length);
  const bool checked_ok = vrq::ApplyDiffStream(again, first_pass, &checked);
  if (stream_applied != applied || checked_ok != applied) vrq::fuzz::Fail("streamed verdict differs");
  if (applied) {
    if (produced != bound || checked != bound) vrq::fuzz::Fail("streamed count is not the bound");
    const size_t written = static_cast<size_t>(std::min<uint64_t>(bound, output_length));
    if (streamed.size() != written || !std::equal(streamed.begin(), streamed.end(), output.begin()))
      vrq::fuzz::Fail("streamed bytes differ");
  }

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
