// The byte streams every package parser reads through: a file or a caller's buffer, with
// little-endian readers and the tagged-chunk framing of package payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vrq {

enum SeekOrigin : int { kSeekSet = 0, kSeekCurrent = 1, kSeekEnd = 2 };

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // False on failure; `done` is the count actually moved.
  virtual bool Read(void* buffer, size_t count, size_t* done) = 0;
  virtual bool Write(const void* buffer, size_t count, size_t* done) = 0;
  // The next `count` bytes; null only when they cannot be had (see each stream).
  virtual uint8_t* ReadAlloc(size_t count) = 0;
  virtual void FreeAlloc(uint8_t* buffer) = 0;
  virtual bool Seek(int64_t offset, int origin) = 0;
  virtual int64_t Position() const = 0;
  virtual int64_t Size() const = 0;
  // The system's code (Win32 style) of the last failed read or write, 0 when the stream has
  // none to give: a writer on a full disk reports the disk, not a guess.
  virtual uint32_t error() const { return 0; }

  // Small readers: false when the bytes are not all there (the value is then 0).
  bool ReadU8(uint8_t* value);
  bool ReadU16(uint16_t* value);
  bool ReadU32(uint32_t* value);
  // 7 bits per byte, least significant group first; at most five bytes.
  bool ReadVarint(uint32_t* value);
  bool WriteU32(uint32_t value);
  bool WriteU32BigEndian(uint32_t value);
  bool ReadExact(void* buffer, size_t count);
};

// A file opened through the C runtime's descriptors. Errors are kept as Win32-style codes.
class FileStream : public ByteStream {
 public:
  FileStream() = default;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream() override;

  bool OpenRead(const std::string& path);
  bool Create(const std::string& path);  // read-write, truncated, owner read/write
  bool OpenAppend(const std::string& path);
  bool Close();  // false when the system reports a failure (for a written file: data lost)
  uint32_t error() const override { return error_; }

  bool Read(void* buffer, size_t count, size_t* done) override;
  bool Write(const void* buffer, size_t count, size_t* done) override;
  // Zero-filled, as much read as there is; null only when memory runs out.
  uint8_t* ReadAlloc(size_t count) override;
  void FreeAlloc(uint8_t* buffer) override;
  bool Seek(int64_t offset, int origin) override;
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return size_; }

 private:
  bool Open(const std::string& path, int flags);
  bool Fail();

  int fd_ = -1;
  int64_t size_ = 0;
  int64_t position_ = 0;
  uint32_t error_ = 0;
};

// A caller's buffer, not copied and never grown.
class MemoryStream : public ByteStream {
 public:
  MemoryStream(const uint8_t* data, size_t length) : data_(const_cast<uint8_t*>(data)), length_(length) {}
  MemoryStream(uint8_t* data, size_t length, bool writable) : data_(data), length_(length), writable_(writable) {}

  bool Read(void* buffer, size_t count, size_t* done) override;
  bool Write(const void* buffer, size_t count, size_t* done) override;
  // A pointer into the buffer itself; null when fewer than `count` bytes remain.
  uint8_t* ReadAlloc(size_t count) override;
  void FreeAlloc(uint8_t*) override {}
  bool Seek(int64_t offset, int origin) override;
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return static_cast<int64_t>(length_); }

 private:
  uint8_t* data_;
  size_t length_;
  bool writable_ = false;
  int64_t position_ = 0;
};

// A four-letter tag as the chunk reader compares it (the bytes in file order, little-endian).
constexpr uint32_t ChunkTag(const char (&letters)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[3])) << 24;
}

struct Chunk {
  uint32_t tag;
  uint32_t length;
  int64_t content_offset;  // where the content starts in the stream
};

// Walks a chunk sequence from the stream's position up to `end`. Each Next() first moves to
// the end of the previous chunk's content, however much of it the caller read.
class ChunkReader {
 public:
  ChunkReader(ByteStream& stream, int64_t end) : stream_(stream), end_(end), next_(stream.Position()) {}
  // False at the end of the sequence, or when a header does not fit (then `malformed()`).
  bool Next(Chunk* chunk);
  bool malformed() const { return malformed_; }

 private:
  ByteStream& stream_;
  int64_t end_;
  int64_t next_;
  bool malformed_ = false;
};

}  // namespace vrq
