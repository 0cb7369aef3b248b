// The tagged-chunk reader over arbitrary payloads, descending into every chunk as a nested
// sequence the way the catalogue readers do, and reading varints and integers inside.
#include <cstddef>
#include <cstdint>

#include "base/byte_stream.h"

namespace {

void Walk(vrq::ByteStream& stream, int64_t end, int depth) {
  vrq::ChunkReader reader(stream, end);
  vrq::Chunk chunk;
  while (reader.Next(&chunk)) {
    uint32_t value;
    stream.ReadVarint(&value);
    stream.ReadU32(&value);
    if (depth < 4) {
      stream.Seek(chunk.content_offset, vrq::kSeekSet);
      Walk(stream, chunk.content_offset + chunk.length, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrq::MemoryStream stream(data, size);
  Walk(stream, static_cast<int64_t>(size), 0);
  return 0;
}
