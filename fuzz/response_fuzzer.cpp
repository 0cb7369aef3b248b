// The socket engine's response reader on arbitrary server bytes, cut into arbitrary receives:
// whatever the cuts, it must give the status and body that the whole response gives, never
// write outside its buffer, and never offer an empty space while it wants more.
// Input: two bytes seeding the receive sizes, one byte of flags, then the response.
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

// What the whole response means, read in one piece.
struct Expected {
  uint32_t status = 0;
  std::string body;
  bool proxy_headers = false;
};

Expected ReadWhole(const std::string& response) {
  Expected expected;
  const size_t window = response.size() < vrq::ResponseReader::kBufferSize
                            ? response.size() : vrq::ResponseReader::kBufferSize;
  const size_t blank = response.substr(0, window).find("\r\n\r\n");
  if (blank == std::string::npos) return expected;
  std::string headers = response.substr(0, blank + 2);
  for (char& c : headers)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const size_t space = headers.find(' ');
  if (space != std::string::npos)
    expected.status = static_cast<uint32_t>(
        vrq::LeadingDecimal(headers.data() + space + 1, headers.size() - space - 1, 0xFFFFFFFF));
  if (expected.status >= 200 && expected.status <= 299) expected.body = response.substr(blank + 4);
  expected.proxy_headers = expected.status == 407;
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint32_t seed = static_cast<uint32_t>(data[0] | data[1] << 8) + 1;
  const bool size_known = data[2] & 1;
  const std::string response(reinterpret_cast<const char*>(data) + 3, size - 3);

  CollectingStream stream;
  int64_t blocks = 0;
  vrq::ProgressCallback progress = [&](int code, int64_t value, const std::string&) {
    if (code == vrq::kProgressBlock) blocks += value;
    return 0;
  };
  vrq::ResponseReader reader(&stream, &progress, size_known);
  size_t at = 0;
  vrq::ResponseReader::Step step = vrq::ResponseReader::kMore;
  while (step == vrq::ResponseReader::kMore) {
    if (reader.space_size() == 0 || reader.space_size() > vrq::kBodyBlockSize)
      vrq::fuzz::Fail("the reader offers no room while it wants more");
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % reader.space_size();
    if (n > response.size() - at) n = response.size() - at;
    std::memcpy(reader.space(), response.data() + at, n);
    at += n;
    step = reader.Received(n);
  }
  const Expected expected = ReadWhole(response);
  if (reader.status() != expected.status) vrq::fuzz::Fail("status differs from the whole response's");
  if (stream.data != expected.body) vrq::fuzz::Fail("body differs from the whole response's");
  if (blocks != static_cast<int64_t>(stream.data.size())) vrq::fuzz::Fail("block reports miss bytes");
  if (reader.proxy_headers().empty() == expected.proxy_headers)
    vrq::fuzz::Fail("407 header text kept or lost wrongly");
  return 0;
}
