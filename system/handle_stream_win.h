// A file read, and for a derived class's own file written, as a byte stream through one handle:
// the update service checks the signature of the very file it holds, not of whatever its path
// names by the time the check opens it, and the downloader writes and copies its working file
// through the handle that keeps others out of it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/byte_stream.h"

namespace vrq {

class HandleStream : public ByteStream {
 public:
  // Reads from the start; the handle stays the caller's, and nothing is written through it.
  explicit HandleStream(HANDLE file);

  bool Read(void* buffer, size_t count, size_t* done) override;
  // False, writing nothing, for a stream made over a caller's handle.
  bool Write(const void* buffer, size_t count, size_t* done) override;
  // Zero-filled, as much read as there is; null only when memory runs out.
  uint8_t* ReadAlloc(size_t count) override;
  void FreeAlloc(uint8_t* buffer) override;
  bool Seek(int64_t offset, int origin) override;
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return size_; }
  uint32_t error() const override { return error_; }

 protected:
  // No file yet: reading and writing fail until Attach.
  HandleStream() = default;
  // Reads and writes `file` (null: none) from its start, `size` bytes long now; the handle
  // stays the derived class's.
  void Attach(HANDLE file, int64_t size);

 private:
  HANDLE file_ = nullptr;
  bool writable_ = false;
  int64_t size_ = 0;  // -1: unknown, and then no seek succeeds
  int64_t position_ = 0;
  uint32_t error_ = 0;  // of the last failed read or write
};

}  // namespace vrq
