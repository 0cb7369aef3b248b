// Writing a full package from a payload that arrives in pieces, without ever holding it: the
// publisher packs files of any size, and a client rebuilds packages straight onto the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_stream.h"

namespace vrq {

// Magic, stated payload length, stream length, then the level-9 zlib stream, deflated as the
// payload comes. The stream is byte for byte the one compress2(..., 9) makes of the whole
// payload, however the payload is cut into pieces: a rebuilt package must equal the
// publisher's to carry the signature its difference brings. No signature (the caller appends
// it). Memory: zlib's level-9 state and one 1 MiB buffer, whatever the payload's length.
class FullPackageWriter {
 public:
  FullPackageWriter();
  // A package not finished is removed.
  ~FullPackageWriter();
  FullPackageWriter(const FullPackageWriter&) = delete;
  FullPackageWriter& operator=(const FullPackageWriter&) = delete;

  // Creates (or truncates) the file for a payload of exactly `stated_length` bytes.
  bool Create(const std::string& path, uint32_t stated_length);
  // Deflates the next piece. False when the file cannot be written or the pieces go beyond the
  // stated length; every later call fails too, and the file goes at Finish or destruction.
  bool Write(const uint8_t* data, size_t length);
  // Ends the stream and writes its length into the header. False, and the file removed, when
  // any write failed or the pieces did not add up to the stated length.
  bool Finish();

  // Payload bytes taken so far.
  uint64_t taken() const { return taken_; }

 private:
  bool Deflate(int flush);
  void Abandon();

  struct Zlib;
  std::unique_ptr<Zlib> z_;
  FileStream file_;
  std::string path_;
  std::unique_ptr<uint8_t[]> out_;
  uint32_t stated_ = 0;
  uint64_t taken_ = 0, stream_length_ = 0;
  bool open_ = false, failed_ = false;
};

}  // namespace vrq
