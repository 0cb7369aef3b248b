// The old payload of a rebuild, kept on the disk instead of in memory: inflated once into a raw
// temporary file beside the package being rebuilt, then read back wherever the difference's
// copies point, through one small cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_stream.h"
#include "packages/difference.h"

namespace vrq {

class OldPayloadFile : public OldPayloadReader {
 public:
  OldPayloadFile() = default;
  // Closes and removes the temporary file, however the rebuild went.
  ~OldPayloadFile() override;
  OldPayloadFile(const OldPayloadFile&) = delete;
  OldPayloadFile& operator=(const OldPayloadFile&) = delete;

  // Inflates the full package at `package_path` (as StreamFullPackage checks it) into a file of
  // this rebuild's own in the folder of `beside`: "<beside>.<n>.old" with the first n from 1 to
  // 64 that no file has, created exclusively. Beside the new package rather than in a folder of
  // temporary files: the update writes only where it was given room. False, with no file left,
  // when the package does not load or the file cannot be written.
  bool Fill(const std::string& package_path, const std::string& beside);

  // The payload's length, once filled.
  uint64_t length() const { return length_; }
  // Where it lies (empty before Fill and after a failed one).
  const std::string& path() const { return path_; }

  bool ReadAt(uint64_t position, uint8_t* buffer, size_t count) override;

 private:
  bool CreateOwnFile(const std::string& beside);
  void Remove();

  FileStream file_;
  std::string path_;
  std::unique_ptr<uint8_t[]> cache_;
  uint64_t cache_start_ = 0, cache_length_ = 0;
  uint64_t length_ = 0;
};

}  // namespace vrq
