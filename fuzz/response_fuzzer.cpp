// The socket engine's response reader on arbitrary server bytes, cut into arbitrary receives:
// whatever the cuts, it must end as the whole response read in the largest receives ends (the
// same step, status and refusal, and the same body unless refused), never write outside its buffer, never offer an empty
// space while it wants more, and never pass on more than the length or the size allowed.
// Input: two bytes seeding the receive sizes, one byte choosing the sizes, then the response.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_files.h"
#include "network/http_protocol.h"
#include "network/http_response.h"

namespace {

class CollectingStream : public vrq::ByteStream {
 public:
  bool Read(void*, size_t, size_t* done) override { *done = 0; return false; }
  bool Write(const void* buffer, size_t count, size_t* done) override {
    data.append(static_cast<const char*>(buffer), count);
    *done = count;
    return true;
  }
  uint8_t* ReadAlloc(size_t) override { return nullptr; }
  void FreeAlloc(uint8_t*) override {}
  bool Seek(int64_t, int) override { return false; }
  int64_t Position() const override { return static_cast<int64_t>(data.size()); }
  int64_t Size() const override { return static_cast<int64_t>(data.size()); }
  std::string data;
};

struct Outcome {
  vrq::ResponseReader::Step step = vrq::ResponseReader::kMore;
  uint32_t status = 0;
  uint32_t broken = 0;
  std::string body;
  bool proxy_headers = false;
};

// Reads the response in receives chosen by `seed` (0: always as much as the reader offers).
Outcome Read(const std::string& response, uint32_t seed, int64_t expected, int64_t limit) {
  CollectingStream stream;
  int64_t blocks = 0;
  vrq::ProgressCallback progress = [&](int code, int64_t value, const std::string&) {
    if (code == vrq::kProgressBlock) blocks += value;
    return 0;
  };
  vrq::ResponseReader reader(&stream, &progress, expected, limit);
  size_t at = 0;
  Outcome outcome;
  while (outcome.step == vrq::ResponseReader::kMore) {
    if (reader.space_size() == 0 || reader.space_size() > vrq::kBodyBlockSize)
      vrq::fuzz::Fail("the reader offers no room while it wants more");
    size_t n = reader.space_size();
    if (seed != 0) {
      seed = seed * 1103515245u + 12345u;
      n = 1 + (seed >> 16) % n;
    }
    if (n > response.size() - at) n = response.size() - at;
    std::memcpy(reader.space(), response.data() + at, n);
    at += n;
    outcome.step = reader.Received(n);
  }
  if (blocks != static_cast<int64_t>(stream.data.size())) vrq::fuzz::Fail("block reports miss bytes");
  const int64_t kept = static_cast<int64_t>(stream.data.size());
  const int64_t allowed = expected >= 0 ? expected : limit;
  if (allowed >= 0 && kept > allowed) vrq::fuzz::Fail("more written than allowed");
  if (reader.content_length() >= 0 && kept > reader.content_length())
    vrq::fuzz::Fail("more written than the content length");
  if (outcome.step == vrq::ResponseReader::kEnd && reader.status() >= 200 &&
      reader.status() <= 299 && expected >= 0 && kept != expected)
    vrq::fuzz::Fail("a complete body of another size than expected");
  outcome.status = reader.status();
  outcome.broken = reader.broken_status();
  outcome.body = stream.data;
  outcome.proxy_headers = !reader.proxy_headers().empty();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t seed = static_cast<uint32_t>(data[0] | data[1] << 8) + 1;
  // Low bits: whether an exact size is expected; the rest: that size, or the limit.
  const int64_t chosen = (data[2] >> 2) * 97;
  const int64_t expected = data[2] & 1 ? chosen : -1;
  const int64_t limit = data[2] & 2 ? chosen : -1;
  const std::string response(reinterpret_cast<const char*>(data) + 3, size - 3);

  const Outcome whole = Read(response, 0, expected, limit);
  const Outcome cut = Read(response, seed, expected, limit);
  if (cut.step != whole.step) vrq::fuzz::Fail("the end differs from the whole response's");
  if (cut.status != whole.status) vrq::fuzz::Fail("status differs from the whole response's");
  if (cut.broken != whole.broken) vrq::fuzz::Fail("refusal differs from the whole response's");
  // A refused body may be refused after a part of it was written in smaller receives.
  if (cut.step != vrq::ResponseReader::kBroken && cut.body != whole.body)
    vrq::fuzz::Fail("body differs from the whole response's");
  if (cut.proxy_headers != whole.proxy_headers) vrq::fuzz::Fail("407 header text kept or lost wrongly");
  return 0;
}
