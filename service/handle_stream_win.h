// A file the caller holds open, read as a byte stream: the update service checks the signature
// of the very file it holds, not of whatever its path names by the time the check opens it.
#pragma once

#include <windows.h>

#include "base/byte_stream.h"

namespace vrq {

class HandleStream : public ByteStream {
 public:
  // Reads from the start; the handle stays the caller's.
  explicit HandleStream(HANDLE file);

  bool Read(void* buffer, size_t count, size_t* done) override;
  bool Write(const void*, size_t, size_t* done) override;  // read only: always false
  // Zero-filled, as much read as there is; null only when memory runs out.
  uint8_t* ReadAlloc(size_t count) override;
  void FreeAlloc(uint8_t* buffer) override;
  bool Seek(int64_t offset, int origin) override;
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return size_; }

 private:
  HANDLE file_;
  int64_t size_ = -1;
  int64_t position_ = 0;
};

}  // namespace vrq
