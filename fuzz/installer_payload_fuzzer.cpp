// The installer program's reader of its own payload, over arbitrary files: once as they come
// (almost always refused at the trailer or the digest), and once with the digest made true to
// whatever the trailer's length selects, so the file list behind the digest is reached too.
#include <cryptopp/sha.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "signature/installer_payload.h"

namespace {

void Read(const std::vector<uint8_t>& file) {
  vrq::MemoryStream stream(file.data(), file.size());
  vrq::InstallerContents contents;
  if (vrq::ReadInstallerPayload(stream, &contents) != vrq::InstallerCheck::kOk) return;
  for (const vrq::InstallerEntry& entry : contents.entries)
    if (entry.offset < 0 || static_cast<uint64_t>(entry.offset) + entry.size > file.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  Read(file);
  if (size < vrq::kInstallerTrailerLength) return 0;
  const size_t trailer = size - vrq::kInstallerTrailerLength;
  uint64_t length = 0;
  std::memcpy(&length, file.data() + trailer, 8);  // little-endian, as the fuzz tree's machine
  if (length == 0 || length > trailer) return 0;
  CryptoPP::SHA256().CalculateDigest(file.data() + trailer + 16, file.data() + trailer - length,
                                     static_cast<size_t>(length));
  std::memcpy(file.data() + size - 8, vrq::kInstallerMarker, 8);
  Read(file);
  return 0;
}
