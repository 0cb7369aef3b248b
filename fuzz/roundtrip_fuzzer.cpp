// Round trips. The input is an old and a new payload (its first two bytes give the old one's
// length): the publisher's difference between them must rebuild the new payload exactly, with
// an output bound of exactly its length, through a differential package file as well; and the
// new payload saved as a full package must load back unchanged, from the file and from memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "fuzz/fuzz_files.h"
#include "packages/difference.h"
#include "packages/package_rebuild.h"
#include "packages/vpu_package.h"
#include "publisher/diff_generator.h"

using Bytes = std::vector<uint8_t>;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t old_length = std::min<size_t>(static_cast<size_t>(data[0]) << 8 | data[1], size - 2);
  const Bytes old_payload(data + 2, data + 2 + old_length);
  const Bytes new_payload(data + 2 + old_length, data + size);

  vrq::DiffPackage diff;
  diff.old_length = static_cast<uint32_t>(old_payload.size());
  diff.new_length = static_cast<uint32_t>(new_payload.size());
  diff.difference = vrq::MakeDifference(old_payload.data(), old_payload.size(), new_payload.data(), new_payload.size());
  if (vrq::DiffOutputBound(diff.difference.data(), diff.difference.size(), old_payload.size()) != new_payload.size())
    vrq::fuzz::Fail("the bound is not what the difference produces");
  Bytes rebuilt(new_payload.size() + 1, 0xA5);
  if (!vrq::PerformDiff(old_payload.data(), old_payload.size(), rebuilt.data(), new_payload.size(),
                        diff.difference.data(), diff.difference.size()) ||
      !std::equal(new_payload.begin(), new_payload.end(), rebuilt.begin()) || rebuilt.back() != 0xA5)
    vrq::fuzz::Fail("the difference does not rebuild the new payload");

  const std::string diff_path = vrq::fuzz::ScratchFile("diff.vpu");
  vrq::DiffPackage loaded;
  if (!vrq::SaveDiffPackage(diff_path, diff) || !vrq::LoadDiffPackage(diff_path, &loaded) ||
      loaded.difference != diff.difference || loaded.old_length != diff.old_length ||
      loaded.new_length != diff.new_length)
    vrq::fuzz::Fail("differential package round trip");
  if (!vrq::RebuildPayload(old_payload, loaded, nullptr, &rebuilt) || rebuilt != new_payload)
    vrq::fuzz::Fail("rebuild from the loaded difference");

  const std::string full_path = vrq::fuzz::ScratchFile("full.vpu");
  Bytes from_file, from_memory;
  if (!vrq::SaveFullPackage(full_path, new_payload.data(), new_payload.size()) ||
      !vrq::LoadFullPackage(full_path, &from_file) || from_file != new_payload)
    vrq::fuzz::Fail("full package round trip");
  vrq::FileStream file;
  Bytes file_bytes;
  if (!file.OpenRead(full_path)) vrq::fuzz::Fail("saved package cannot be opened");
  file_bytes.resize(static_cast<size_t>(file.Size()));
  if (!file.ReadExact(file_bytes.data(), file_bytes.size())) vrq::fuzz::Fail("saved package cannot be read");
  vrq::MemoryStream memory(file_bytes.data(), file_bytes.size());
  if (!vrq::LoadFullPackage(memory, &from_memory) || from_memory != new_payload)
    vrq::fuzz::Fail("full package round trip through memory");
  return 0;
}
