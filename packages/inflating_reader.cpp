/*
 * Inflates one package's zlib stream in bounded pieces. Begin checks the lengths and sizes the
 * buffers, and must come first. NextBlock, Read and ReadVarint then share one output buffer
 * (next_, available_) that Refill fills. Finish drains what is left and decides whether the stream
 * was sound. Each inflated byte counts against the stated length, and each compressed byte counts
 * against the stream length.
 */
#include "packages/inflating_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vrq {
namespace {

// zlib never inflates by more than about 1032:1; a stated length beyond that bound cannot be
// honest, and refusing it early keeps a tiny file from asking for gigabytes.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr size_t kBlock = 0x100000;

}  // namespace

struct InflatingReader::Zlib {
  z_stream z{};
  bool started = false;
};

// For example, a 100-byte stream may state at most (100 + 64) * 1032 = 169,248 bytes; the 64
// leaves room for tiny streams whose header and check outweigh their data.
bool StreamFits(ByteStream& stream, uint32_t stated_length, uint32_t stream_length, uint32_t max_stated) {
  const int64_t available = stream.Size() - stream.Position();
  if (static_cast<int64_t>(stream_length) > available) return false;  // truncated
  return stated_length <= max_stated &&
         stated_length <= (static_cast<uint64_t>(stream_length) + 64) * kMaxInflateRatio;
}

InflatingReader::InflatingReader() : z_(new Zlib) {}

InflatingReader::~InflatingReader() {
  if (z_->started) inflateEnd(&z_->z);
}

bool InflatingReader::Begin(ByteStream& stream, uint32_t stated_length, uint32_t stream_length,
                            uint32_t max_stated) {
  if (z_->started || !StreamFits(stream, stated_length, stream_length, max_stated)) return false;
  stream_ = &stream;
  stated_ = stated_length;
  left_ = stream_length;
  // Small streams get small buffers; one byte beyond the stated length is enough to know the
  // stream is broken.
  in_length_ = std::max<size_t>(1, std::min<size_t>(stream_length, kBlock));
  // A stated length of 10 gives an 11-byte output buffer; a stream of 0 bytes still gets a 1-byte
  // input buffer, so neither allocation is empty.
  out_length_ = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(stated_length) + 1, kBlock));
  in_.reset(new uint8_t[in_length_]);
  out_.reset(new uint8_t[out_length_]);
  // If this fails, started stays false, so Refill produces nothing and Finish returns false.
  if (inflateInit(&z_->z) != Z_OK) return false;
  z_->started = true;
  return true;
}

bool InflatingReader::Refill() {
  z_stream& z = z_->z;
  available_ = 0;
  while (z_->started && !ended_ && !broken_) {
    // Input is read only once zlib has taken all of the last read, and never past the stream's
    // compressed length.
    if (z.avail_in == 0 && left_ > 0) {
      const size_t want = std::min<size_t>(left_, in_length_);
      if (!stream_->ReadExact(in_.get(), want)) {
        broken_ = true;
        break;
      }
      left_ -= static_cast<uint32_t>(want);
      z.next_in = in_.get();
      z.avail_in = static_cast<uInt>(want);
    }
    z.next_out = out_.get();
    z.avail_out = static_cast<uInt>(out_length_);
    const int rc = inflate(&z, Z_NO_FLUSH);  // Z_BUF_ERROR: input ran out, or no room left
    const size_t produced = out_length_ - z.avail_out;
    inflated_ += produced;
    // Running out of input before the stream ends gives Z_BUF_ERROR, which marks the stream broken
    // just as overrunning the stated length does.
    if (inflated_ > stated_ || (rc != Z_OK && rc != Z_STREAM_END)) {
      broken_ = true;
      break;
    }
    ended_ = rc == Z_STREAM_END;
    if (produced > 0) {
      next_ = out_.get();
      available_ = produced;
      return true;
    }
  }
  return false;
}

bool InflatingReader::NextBlock(const uint8_t** data, size_t* length) {
  // Bytes that Read left in the buffer are handed out first, so mixing NextBlock and Read keeps
  // the order.
  if (available_ == 0 && !Refill()) return false;
  *data = next_;
  *length = available_;
  position_ += available_;
  next_ += available_;
  available_ = 0;
  return true;
}

bool InflatingReader::Read(uint8_t* buffer, size_t count) {
  while (count > 0) {
    if (available_ == 0 && !Refill()) return false;
    const size_t n = std::min(count, available_);
    std::memcpy(buffer, next_, n);
    buffer += n;
    count -= n;
    next_ += n;
    available_ -= n;
    position_ += n;
  }
  return true;
}

bool InflatingReader::ReadVarint(uint32_t* value) {
  *value = 0;
  for (int shift = 0; shift <= 28; shift += 7) {
    uint8_t byte = 0;
    if (!Read(&byte, 1)) return false;
    *value |= static_cast<uint32_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
  }
  return true;
}

bool InflatingReader::Finish() {
  available_ = 0;
  // Each block is inflated and dropped until the stream ends or breaks.
  while (Refill()) {
  }
  if (!ended_ || broken_) return false;
  // Bytes after the stream's end are not looked at.
  if (left_ > 0) stream_->Seek(left_, kSeekCurrent);
  left_ = 0;
  return true;
}

}  // namespace vrq
