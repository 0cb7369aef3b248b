// A byte stream that only counts what is written to it: for checking how much a reader passes
// on without keeping the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_stream.h"

namespace vrq {
namespace test {

class CountingStream : public ByteStream {
 public:
  bool Read(void*, size_t, size_t* done) override { *done = 0; return false; }
  bool Write(const void*, size_t count, size_t* done) override {
    written += static_cast<int64_t>(count);
    *done = count;
    return true;
  }
  uint8_t* ReadAlloc(size_t) override { return nullptr; }
  void FreeAlloc(uint8_t*) override {}
  bool Seek(int64_t, int) override { return false; }
  int64_t Position() const override { return written; }
  int64_t Size() const override { return written; }

  int64_t written = 0;
};

}  // namespace test
}  // namespace vrq
