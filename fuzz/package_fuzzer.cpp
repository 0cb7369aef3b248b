// Full and differential package loaders over arbitrary bytes, from memory and from a file: both
// streams must give the same answer. The file's whole digest must be the digest of the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "packages/vpu_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vrq::fuzz::ScratchFile("package.vpu");
  vrq::fuzz::WriteScratchFile(path, data, size);

  vrq::MemoryStream full(data, size);
  std::vector<uint8_t> payload, file_payload;
  const bool full_loaded = vrq::LoadFullPackage(full, &payload);
  if (vrq::LoadFullPackage(path, &file_payload) != full_loaded || (full_loaded && file_payload != payload))
    vrq::fuzz::Fail("full package: the file and memory streams disagree");

  vrq::MemoryStream diff(data, size);
  vrq::DiffPackage package, file_package;
  const bool diff_loaded = vrq::LoadDiffPackage(diff, &package);
  if (vrq::LoadDiffPackage(path, &file_package) != diff_loaded ||
      (diff_loaded && (file_package.difference != package.difference || file_package.new_length != package.new_length)))
    vrq::fuzz::Fail("differential package: the file and memory streams disagree");

  if (vrq::DigestFileRange(path, 0, 0) != vrq::DigestBuffer(data, size)) vrq::fuzz::Fail("file digest");
  return 0;
}
