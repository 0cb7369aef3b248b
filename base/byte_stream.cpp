#include "base/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#define VRQ_OPEN ::_open
#define VRQ_READ ::_read
#define VRQ_WRITE ::_write
#define VRQ_CLOSE ::_close
#define VRQ_LSEEK ::_lseeki64
#define VRQ_BINARY _O_BINARY
#define VRQ_OWNER_RW (_S_IREAD | _S_IWRITE)
#else
#include <unistd.h>
#define VRQ_OPEN ::open
#define VRQ_READ ::read
#define VRQ_WRITE ::write
#define VRQ_CLOSE ::close
#define VRQ_LSEEK ::lseek
#define VRQ_BINARY 0
#define VRQ_OWNER_RW (S_IRUSR | S_IWUSR)
#endif

#include "base/errno_win32.h"

namespace vrq {
namespace {

// The runtime's read and write take an int count: move big buffers in pieces.
constexpr size_t kMaxIo = 1u << 30;

}  // namespace

bool ByteStream::ReadExact(void* buffer, size_t count) {
  size_t done = 0;
  return Read(buffer, count, &done) && done == count;
}

bool ByteStream::ReadU8(uint8_t* value) {
  *value = 0;
  return ReadExact(value, 1);
}

bool ByteStream::ReadU16(uint16_t* value) {
  uint8_t b[2] = {0, 0};
  bool ok = ReadExact(b, 2);
  *value = static_cast<uint16_t>(b[0] | b[1] << 8);
  return ok;
}

bool ByteStream::ReadU32(uint32_t* value) {
  uint8_t b[4] = {0, 0, 0, 0};
  bool ok = ReadExact(b, 4);
  *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return ok;
}

bool ByteStream::ReadVarint(uint32_t* value) {
  *value = 0;
  for (int shift = 0; shift <= 28; shift += 7) {
    uint8_t byte;
    if (!ReadU8(&byte)) return false;
    *value |= static_cast<uint32_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
  }
  return true;
}

bool ByteStream::WriteU32(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  size_t done = 0;
  return Write(b, 4, &done) && done == 4;
}

bool ByteStream::WriteU32BigEndian(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  size_t done = 0;
  return Write(b, 4, &done) && done == 4;
}

FileStream::~FileStream() { Close(); }

bool FileStream::Fail() {
  error_ = Win32ErrorFromErrno(errno);
  return false;
}

bool FileStream::Open(const std::string& path, int flags) {
  if (fd_ >= 0) {
    error_ = 6;  // ERROR_INVALID_HANDLE: this stream is already open
    return false;
  }
  fd_ = VRQ_OPEN(path.c_str(), flags | VRQ_BINARY, VRQ_OWNER_RW);
  if (fd_ < 0) return Fail();
  const int64_t end = VRQ_LSEEK(fd_, 0, SEEK_END);
  size_ = end < 0 ? 0 : end;
  position_ = 0;
  VRQ_LSEEK(fd_, 0, (flags & O_APPEND) ? SEEK_END : SEEK_SET);
  error_ = 0;
  return true;
}

bool FileStream::OpenRead(const std::string& path) { return Open(path, O_RDONLY); }
bool FileStream::Create(const std::string& path) { return Open(path, O_RDWR | O_CREAT | O_TRUNC); }
bool FileStream::OpenAppend(const std::string& path) { return Open(path, O_WRONLY | O_APPEND); }

bool FileStream::Close() {
  const bool closed = fd_ < 0 || VRQ_CLOSE(fd_) == 0;
  fd_ = -1;
  return closed;
}

bool FileStream::Read(void* buffer, size_t count, size_t* done) {
  *done = 0;
  while (*done < count) {
    const size_t piece = count - *done < kMaxIo ? count - *done : kMaxIo;
    const auto n = VRQ_READ(fd_, static_cast<char*>(buffer) + *done, static_cast<unsigned>(piece));
    if (n < 0) return Fail();
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  position_ += static_cast<int64_t>(*done);
  return true;
}

bool FileStream::Write(const void* buffer, size_t count, size_t* done) {
  *done = 0;
  while (*done < count) {
    const size_t piece = count - *done < kMaxIo ? count - *done : kMaxIo;
    const auto n = VRQ_WRITE(fd_, static_cast<const char*>(buffer) + *done, static_cast<unsigned>(piece));
    if (n <= 0) return Fail();
    *done += static_cast<size_t>(n);
  }
  position_ += static_cast<int64_t>(*done);
  if (position_ > size_) size_ = position_;
  return true;
}

uint8_t* FileStream::ReadAlloc(size_t count) {
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(count ? count : 1));
  if (!buffer) {
    error_ = 8;  // ERROR_NOT_ENOUGH_MEMORY
    return nullptr;
  }
  size_t done = 0;
  Read(buffer, count, &done);
  // A short file leaves zeros, which the caller's checks catch.
  if (done < count) std::memset(buffer + done, 0, count - done);
  return buffer;
}

void FileStream::FreeAlloc(uint8_t* buffer) { std::free(buffer); }

bool FileStream::Seek(int64_t offset, int origin) {
  const int whence = origin == kSeekSet ? SEEK_SET : origin == kSeekCurrent ? SEEK_CUR : SEEK_END;
  const int64_t at = VRQ_LSEEK(fd_, offset, whence);
  if (at < 0) return Fail();
  position_ = at;
  return true;
}

bool MemoryStream::Read(void* buffer, size_t count, size_t* done) {
  *done = 0;
  if (position_ < 0 || static_cast<uint64_t>(position_) >= length_) return false;
  const size_t left = length_ - static_cast<size_t>(position_);
  *done = count < left ? count : left;
  std::memcpy(buffer, data_ + position_, *done);
  position_ += static_cast<int64_t>(*done);
  return true;
}

bool MemoryStream::Write(const void* buffer, size_t count, size_t* done) {
  *done = 0;
  if (!writable_ || position_ < 0 || static_cast<uint64_t>(position_) >= length_) return false;
  const size_t left = length_ - static_cast<size_t>(position_);
  *done = count < left ? count : left;
  std::memcpy(data_ + position_, buffer, *done);
  position_ += static_cast<int64_t>(*done);
  return true;
}

uint8_t* MemoryStream::ReadAlloc(size_t count) {
  if (position_ < 0 || static_cast<uint64_t>(position_) > length_ ||
      length_ - static_cast<size_t>(position_) < count)
    return nullptr;
  uint8_t* at = data_ + position_;
  position_ += static_cast<int64_t>(count);
  return at;
}

bool MemoryStream::Seek(int64_t offset, int origin) {
  // Bounds are left to the next read, which fails outside the buffer.
  if (origin == kSeekSet) position_ = offset;
  else if (origin == kSeekCurrent) position_ += offset;
  else position_ = static_cast<int64_t>(length_) + offset;
  return true;
}

bool ChunkReader::Next(Chunk* chunk) {
  if (next_ >= end_) return false;
  if (end_ - next_ < 8 || !stream_.Seek(next_, kSeekSet) || !stream_.ReadU32(&chunk->tag) ||
      !stream_.ReadU32(&chunk->length)) {
    malformed_ = true;
    return false;
  }
  chunk->content_offset = next_ + 8;
  if (chunk->length > end_ - chunk->content_offset) {
    malformed_ = true;  // the content would run past the sequence
    return false;
  }
  next_ = chunk->content_offset + chunk->length;
  return true;
}

}  // namespace vrq
