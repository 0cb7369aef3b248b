// RebuildFullPackage over package files made of the input. The first byte picks the old full
// package: one of a few signed with the demo key at start-up, so that the rebuild gets past the
// old package's signature check, or, with its top bit set, an old package file taken from the
// input itself (the next two bytes give its length). The rest is the differential package file.
// The rebuild without the signature check runs on the same difference.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "packages/package_limits.h"
#include "packages/package_rebuild.h"
#include "packages/vpu_package.h"
#include "publisher/dsa_sign.h"
#include "publisher/key_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The old payloads; fuzz/make_corpus.py makes its seeds against the same ones.
std::vector<Bytes> OldPayloads() {
  std::vector<Bytes> payloads(3);
  const char* digits = "0123456789abcdefghij";
  payloads[1].assign(digits, digits + 20);
  for (int i = 0; i < 400; ++i) {
    char line[16];
    const int n = std::snprintf(line, sizeof line, "record %04d\n", i);
    payloads[2].insert(payloads[2].end(), line, line + n);
  }
  return payloads;
}

const std::vector<Bytes>& Olds() {
  static const std::vector<Bytes> olds = OldPayloads();
  return olds;
}

std::string SignedOldPath(size_t index) { return vrq::fuzz::ScratchFile("old-" + std::to_string(index) + ".vpu"); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vrq::DsaPrivateKey key;
  if (!vrq::ReadPrivateKeyFile(VRQ_DEMO_PRIVATE_KEY, &key).empty()) vrq::fuzz::Fail("no demo key");
  for (size_t i = 0; i < Olds().size(); ++i) {
    const std::string path = SignedOldPath(i);
    if (!vrq::SaveFullPackage(path, Olds()[i].data(), Olds()[i].size()) || !vrq::AppendTrailer(path, key).empty())
      vrq::fuzz::Fail("cannot sign an old package");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  std::string old_path;
  const Bytes* old_payload = nullptr;
  size_t at = 1;
  if (selector & 0x80) {
    if (size < 3) return 0;
    const size_t length = std::min<size_t>(static_cast<size_t>(data[1]) << 8 | data[2], size - 3);
    old_path = vrq::fuzz::ScratchFile("old-input.vpu");
    vrq::fuzz::WriteScratchFile(old_path, data + 3, length);
    at = 3 + length;
  } else {
    const size_t index = selector % Olds().size();
    old_path = SignedOldPath(index);
    old_payload = &Olds()[index];
  }
  const std::string diff_path = vrq::fuzz::ScratchFile("diff.vpu");
  const std::string new_path = vrq::fuzz::ScratchFile("new.vpu");
  vrq::fuzz::WriteScratchFile(diff_path, data + at, size - at);

  int busy = 0, marks = 0;
  vrq::RebuildProgress progress;
  progress.saving = [&](bool on) {
    if (on == (busy == 1)) vrq::fuzz::Fail("busy marks out of order");
    busy = on ? 1 : 0;
    ++marks;
  };
  const bool rebuilt = vrq::RebuildFullPackage(old_path, diff_path, new_path, progress);
  if (busy != 0 || (marks != 0 && marks != 2)) vrq::fuzz::Fail("busy mark left set");
  if (rebuilt && marks != 2) vrq::fuzz::Fail("saved without the busy mark");
  std::remove(new_path.c_str());

  if (old_payload) {
    vrq::MemoryStream stream(data + at, size - at);
    vrq::DiffPackage diff;
    std::vector<uint8_t> payload;
    if (vrq::LoadDiffPackage(stream, &diff) && vrq::RebuildPayload(*old_payload, diff, nullptr, &payload) &&
        (payload.size() != diff.new_length || payload.size() > vrq::kMaxPackageExpansion))
      vrq::fuzz::Fail("rebuilt payload of another length than stated");
  }
  return 0;
}
