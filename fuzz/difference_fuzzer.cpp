// Difference instructions and buffer-transformation scripts over arbitrary bytes. The first
// two bytes choose the output length, the third how much of the rest is the old payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "packages/buffer_transform.h"
#include "packages/difference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> script_output;
  vrq::PerformBufferTransformations(data, size, &script_output);
  if (size < 3) return 0;
  const size_t output_length = static_cast<size_t>(data[0]) << 8 | data[1];
  const size_t rest = size - 3;
  const size_t old_length = rest * data[2] / 255;
  std::vector<uint8_t> output(output_length);
  vrq::PerformDiff(data + 3, old_length, output.data(), output.size(), data + 3 + old_length,
                   rest - old_length);
  vrq::DiffOutputBound(data + 3 + old_length, rest - old_length, old_length);
  return 0;
}
