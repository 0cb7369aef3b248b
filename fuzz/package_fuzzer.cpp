// Full and differential package loaders over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "packages/vpu_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrq::MemoryStream full(data, size);
  std::vector<uint8_t> payload;
  vrq::LoadFullPackage(full, &payload);
  vrq::MemoryStream diff(data, size);
  vrq::DiffPackage package;
  vrq::LoadDiffPackage(diff, &package);
  return 0;
}
