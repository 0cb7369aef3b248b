// Full and differential package loaders over arbitrary bytes, from memory and from a file: both
// streams must give the same answer, and the streamed readers (StreamFullPackage, the extraction
// to a file, InflatingReader over a difference's instructions) the answer of the held ones
// wherever a held one may hold the length. The file's whole digest must be the digest of the
// bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "packages/inflating_reader.h"
#include "packages/package_limits.h"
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

  // Streamed, the stated length is bound only by the format: a package the held loader refuses
  // for its length alone may stream.
  std::vector<uint8_t> streamed;
  vrq::MemoryStream full_again(data, size);
  const bool full_streamed = vrq::StreamFullPackage(full_again, [&](const uint8_t* block, size_t length) {
    if (length == 0 || length > (1u << 20)) vrq::fuzz::Fail("a streamed block of no bytes or beyond 1 MiB");
    streamed.insert(streamed.end(), block, block + length);
    return true;
  });
  if (full_loaded && (!full_streamed || streamed != payload)) vrq::fuzz::Fail("streaming gives another payload");
  if (full_streamed && !full_loaded && streamed.size() <= vrq::kMaxHeldExpansion && size > 20) {
    const uint32_t stated = static_cast<uint32_t>(data[16]) | static_cast<uint32_t>(data[17]) << 8 |
                            static_cast<uint32_t>(data[18]) << 16 | static_cast<uint32_t>(data[19]) << 24;
    if (stated <= vrq::kMaxHeldExpansion) vrq::fuzz::Fail("streaming accepts what loading refuses");
  }
  const std::string extracted = vrq::fuzz::ScratchFile("extracted");
  vrq::fuzz::WriteScratchFile(extracted, reinterpret_cast<const uint8_t*>("before"), 6);
  vrq::Md5Digest digest{};
  std::string failure;
  const uint32_t rc = vrq::ExtractPayloadToFile(path, extracted, &digest, &failure);
  if ((rc == 0) != full_streamed) vrq::fuzz::Fail("extraction disagrees with streaming");
  if (rc == 0 && (vrq::DigestFileRange(extracted, 0, 0) != vrq::DigestBuffer(streamed.data(), streamed.size()) ||
                  digest != vrq::DigestBuffer(streamed.data(), streamed.size())))
    vrq::fuzz::Fail("extracted file or digest is not the payload");
  if (rc != 0 && (failure != "load" || vrq::DigestFileRange(extracted, 0, 0) != vrq::DigestBuffer("before", 6)))
    vrq::fuzz::Fail("a package that does not load touched the file");

  vrq::MemoryStream diff_again(data, size);
  vrq::DiffPackageHeader header;
  if (vrq::ReadDiffPackageHeader(diff_again, &header)) {
    vrq::InflatingReader reader;
    std::vector<uint8_t> instructions;
    bool read = reader.Begin(diff_again, header.difference_length, header.stream_length, vrq::kMaxStreamedExpansion);
    uint8_t byte = 0;
    while (read && reader.Read(&byte, 1)) instructions.push_back(byte);
    read = read && reader.Finish() && reader.inflated() == instructions.size();
    if (diff_loaded && (!read || instructions != package.difference))
      vrq::fuzz::Fail("inflating the instructions as they are read gives other bytes");
    if (read && !diff_loaded && header.difference_length <= vrq::kMaxHeldExpansion)
      vrq::fuzz::Fail("the instructions inflate as they are read but do not load");
  }

  if (vrq::DigestFileRange(path, 0, 0) != vrq::DigestBuffer(data, size)) vrq::fuzz::Fail("file digest");
  return 0;
}
