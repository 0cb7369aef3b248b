// Reading a package's zlib stream as it inflates, through buffers of a fixed size: memory stays
// the same whatever the stream's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/byte_stream.h"

namespace vrq {

// Whether a stream of `stream_length` compressed bytes, all there in `stream` from its
// position on, may state `stated_length` inflated ones: at most `max_stated`, and no more than
// zlib could honestly inflate it to (about 1032:1), so that a tiny file cannot ask for
// gigabytes.
bool StreamFits(ByteStream& stream, uint32_t stated_length, uint32_t stream_length, uint32_t max_stated);

// Hands out the inflated bytes of one zlib stream in order. The stream is sound when it ends
// (its check included) within its compressed length and without inflating to more than its
// stated length; until Finish() says so, the bytes handed out may belong to a broken stream.
class InflatingReader {
 public:
  InflatingReader();
  ~InflatingReader();
  InflatingReader(const InflatingReader&) = delete;
  InflatingReader& operator=(const InflatingReader&) = delete;

  // Starts on the `stream_length` compressed bytes at `stream`'s position; false when they do
  // not fit (StreamFits with `max_stated`) or zlib cannot start. `stream` must outlive the reader.
  bool Begin(ByteStream& stream, uint32_t stated_length, uint32_t stream_length, uint32_t max_stated);

  // The next inflated block (at most 1 MiB), straight from the reader's buffer, valid until the
  // next call; false at the end of the stream or when it turns out broken.
  bool NextBlock(const uint8_t** data, size_t* length);
  // Exactly `count` bytes, or false when the stream ends (or breaks) first.
  bool Read(uint8_t* buffer, size_t count);
  // 7 bits a byte, least significant group first, at most five bytes (as ByteStream reads it).
  bool ReadVarint(uint32_t* value);

  // Inflates what is left, handing it to nobody: true when the stream is sound. The compressed
  // stream's bytes are then behind `stream`'s position, like after LoadFullPackage.
  bool Finish();

  // Bytes handed out so far.
  uint64_t position() const { return position_; }
  // Bytes inflated so far (handed out or still in the buffer).
  uint64_t inflated() const { return inflated_; }

 private:
  bool Refill();

  ByteStream* stream_ = nullptr;
  struct Zlib;
  std::unique_ptr<Zlib> z_;
  std::unique_ptr<uint8_t[]> in_, out_;
  size_t in_length_ = 0, out_length_ = 0;
  uint32_t stated_ = 0;
  uint32_t left_ = 0;  // compressed bytes not yet read from the stream
  const uint8_t* next_ = nullptr;  // what is left of the current block
  size_t available_ = 0;
  uint64_t position_ = 0, inflated_ = 0;
  bool ended_ = false, broken_ = false;
};

}  // namespace vrq
