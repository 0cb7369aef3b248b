#include "publisher/vps_script.h"

#include <zlib.h>

#include "packages/buffer_transform.h"

namespace vrq {
namespace {

constexpr size_t kMaxInflated = 64u << 20;
constexpr size_t kXorBlock = 1u << 16;

void U32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// When a level-9 zlib stream starts at `at` and recompressing its content gives back exactly
// its bytes: the stream's length and the inflated content.
bool ReproducibleStream(const std::vector<uint8_t>& data, size_t at, size_t* stream_length,
                        std::vector<uint8_t>* content) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  content->assign(1 << 16, 0);
  z.next_in = const_cast<Bytef*>(data.data() + at);
  z.avail_in = static_cast<uInt>(std::min<size_t>(data.size() - at, UINT32_MAX));
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.total_out == content->size()) {
      if (content->size() >= kMaxInflated) break;
      content->resize(content->size() * 2);
    }
    z.next_out = content->data() + z.total_out;
    z.avail_out = static_cast<uInt>(content->size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
  }
  const bool ended = rc == Z_STREAM_END;
  *stream_length = z.total_in;
  content->resize(z.total_out);
  inflateEnd(&z);
  if (!ended) return false;
  uLongf size = compressBound(static_cast<uLong>(content->size()));
  std::vector<uint8_t> again(size);
  if (compress2(again.data(), &size, content->data(), static_cast<uLong>(content->size()), 9) != Z_OK)
    return false;
  return size == *stream_length && std::equal(again.begin(), again.begin() + size, data.begin() + at);
}

}  // namespace

std::vector<uint8_t> MakeVpsScript(const std::vector<uint8_t>& database, uint8_t mask) {
  std::vector<uint8_t> source, operations;
  auto xor_range = [&](size_t from, size_t to) {
    for (size_t at = from; at < to; at += kXorBlock) {
      const size_t n = std::min(kXorBlock, to - at);
      operations.push_back(kTransformXorCopy);
      operations.push_back(13);
      U32(operations, static_cast<uint32_t>(source.size()));
      U32(operations, static_cast<uint32_t>(n));
      U32(operations, static_cast<uint32_t>(at));
      operations.push_back(mask);
      for (size_t i = 0; i < n; ++i) source.push_back(database[at + i] ^ mask);
    }
  };

  size_t plain_from = 0;
  for (size_t at = 0; at + 2 <= database.size();) {
    size_t stream_length = 0;
    std::vector<uint8_t> content;
    if (database[at] == 0x78 && database[at + 1] == 0xDA &&
        ReproducibleStream(database, at, &stream_length, &content)) {
      xor_range(plain_from, at);
      operations.push_back(kTransformDeflate);
      operations.push_back(16);
      U32(operations, static_cast<uint32_t>(source.size()));
      U32(operations, static_cast<uint32_t>(content.size()));
      U32(operations, static_cast<uint32_t>(at));
      U32(operations, static_cast<uint32_t>(stream_length));
      source.insert(source.end(), content.begin(), content.end());
      at += stream_length;
      plain_from = at;
    } else {
      ++at;
    }
  }
  xor_range(plain_from, database.size());

  std::vector<uint8_t> script;
  U32(script, static_cast<uint32_t>(source.size()));
  script.insert(script.end(), source.begin(), source.end());
  U32(script, static_cast<uint32_t>(database.size()));
  script.insert(script.end(), operations.begin(), operations.end());
  script.push_back(kTransformEnd);
  script.push_back(0);
  U32(script, static_cast<uint32_t>(crc32(0, database.data(), static_cast<uInt>(database.size()))));
  return script;
}

}  // namespace vrq
