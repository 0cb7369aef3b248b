// The socket engine's response reader fed in every chunking, and what it refuses: a response
// that is not HTTP/1.x, framing it cannot know the end of, and bodies larger, smaller or
// longer than the caller allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "network/http_protocol.h"
#include "network/http_response.h"
#include "tests/native/counting_stream.h"
#include "tests/native/memory_limit.h"

namespace vrq {
namespace {

// A stream that keeps what it is given and can refuse bytes after a limit.
class StringStream : public ByteStream {
 public:
  explicit StringStream(size_t limit = SIZE_MAX) : limit_(limit) {}
  bool Read(void*, size_t, size_t* done) override { *done = 0; return false; }
  bool Write(const void* buffer, size_t count, size_t* done) override {
    *done = 0;
    if (data.size() + count > limit_) return false;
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

 private:
  size_t limit_;
};

struct Fed {
  ResponseReader::Step last = ResponseReader::kMore;
  uint32_t status = 0;
  uint32_t broken = 0;
  std::string body;
  std::string headers;
  std::vector<std::string> calls;  // "code:value" of each progress call
  size_t receives = 0;
  bool closed = false;  // the reader wanted the peer's close
  // The calls without the questions asked while no body byte came ("6:0").
  std::vector<std::string> Told() const {
    std::vector<std::string> told;
    for (const std::string& call : calls)
      if (call != "6:0") told.push_back(call);
    return told;
  }
};

// What the caller allows: an exact size, or at most a size (-1: unknown, no limit).
struct Sizes {
  int64_t expected = -1;
  int64_t limit = -1;
};

// Feeds `response` to a reader in receives of at most `chunk` bytes (and never more than it
// offers), then the peer's close when it still wants more.
Fed Feed(const std::string& response, size_t chunk, Sizes sizes = {}, bool with_stream = true,
         int cancel_on_code = -100, size_t write_limit = SIZE_MAX) {
  Fed fed;
  StringStream stream(write_limit);
  ProgressCallback progress = [&](int code, int64_t value, const std::string&) {
    fed.calls.push_back(std::to_string(code) + ":" + std::to_string(value));
    return code == cancel_on_code ? kProgressCancel : 0;
  };
  ResponseReader reader(with_stream ? &stream : nullptr, &progress, sizes.expected, sizes.limit);
  size_t at = 0;
  while (fed.last == ResponseReader::kMore) {
    size_t n = std::min({chunk, reader.space_size(), response.size() - at});
    EXPECT_GT(reader.space_size(), 0u);
    EXPECT_LE(reader.space_size(), kBodyBlockSize);
    memcpy(reader.space(), response.data() + at, n);
    at += n;
    ++fed.receives;
    fed.closed = n == 0;
    fed.last = reader.Received(n);  // 0 bytes: the peer closed
  }
  fed.status = reader.status();
  fed.broken = reader.broken_status();
  fed.body = stream.data;
  fed.headers = reader.proxy_headers();
  return fed;
}

constexpr size_t kChunkings[] = {1, 2, 7, 50, 8192, SIZE_MAX};

TEST(ResponseReader, SameResultInEveryChunking) {
  const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 11\r\nServer: x\r\n\r\nhello world";
  for (size_t chunk : kChunkings) {
    const Fed fed = Feed(response, chunk);
    EXPECT_EQ(fed.last, ResponseReader::kEnd) << chunk;
    EXPECT_FALSE(fed.closed) << chunk;  // the length ends it, not the close
    EXPECT_EQ(fed.status, 200u) << chunk;
    EXPECT_EQ(fed.body, "hello world") << chunk;
    const std::vector<std::string> told = fed.Told();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), "0:11") << chunk;  // the content length, once
    EXPECT_EQ(told.back(), "1:11") << chunk;   // the running total ends at the size
    int64_t blocks = 0;
    for (const std::string& call : told)
      if (call.rfind("6:", 0) == 0) blocks += std::stoll(call.substr(2));
    EXPECT_EQ(blocks, 11) << chunk;
  }
}

// Every receive asks the callback, header bytes too: a server that trickles its headers cannot
// keep a cancel waiting, and neither can one whose body is dropped.
TEST(ResponseReader, EveryReceiveAsksTheCallback) {
  const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc";
  const Fed trickled = Feed(response, 1, {}, true, kProgressBlock);
  EXPECT_EQ(trickled.last, ResponseReader::kCancelled);
  EXPECT_EQ(trickled.receives, 1u);
  EXPECT_EQ(trickled.calls, (std::vector<std::string>{"6:0"}));
  const Fed all = Feed(response, 1);
  EXPECT_EQ(all.receives, response.size());
  EXPECT_EQ(std::count_if(all.calls.begin(), all.calls.end(),
                          [](const std::string& call) { return call.rfind("6:", 0) == 0; }),
            static_cast<std::ptrdiff_t>(all.receives));
  const Fed dropped = Feed("HTTP/1.0 404 No\r\n\r\n" + std::string(100, 'x'), 10, {}, true, -100);
  EXPECT_EQ(dropped.calls.size(), dropped.receives - 1);  // each but the close
}

TEST(ResponseReader, SizeCodesOnlyWhenTheSizeIsKnown) {
  const std::string unsized = "HTTP/1.0 200 OK\r\n\r\nabc";
  EXPECT_EQ(Feed(unsized, 100).calls, (std::vector<std::string>{"6:3"}));
  // The caller's expected size was reported: the running total follows each block.
  EXPECT_EQ(Feed(unsized, 100, {3}).calls, (std::vector<std::string>{"6:3", "1:3"}));
  // A content length of 0 does not make the size known; it ends the body.
  const Fed empty = Feed("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nabc", 100);
  EXPECT_EQ(empty.calls, (std::vector<std::string>{"6:0"}));
  EXPECT_EQ(empty.last, ResponseReader::kEnd);
  EXPECT_EQ(empty.body, "");
}

TEST(ResponseReader, BodiesOfOtherStatusesAreDroppedAndA407KeepsItsHeaders) {
  const struct { std::string response; uint32_t status; std::string body; std::string headers; } kCases[] = {
      {"HTTP/1.1 404 Not Found\r\n\r\nmissing", 404, "", ""},
      {"HTTP/1.0 302 Found\r\nLocation: http://x/\r\n\r\nmoved", 302, "", ""},
      {"HTTP/1.0 500 Oops\r\n\r\n", 500, "", ""},
      {"HTTP/1.0 407 Proxy Auth\r\nProxy-Authenticate: Basic realm=\"R\"\r\n\r\ndenied", 407, "",
       "http/1.0 407 proxy auth\r\nproxy-authenticate: basic realm=\"r\"\r\n"},
      {"HTTP/1.0 204\r\n\r\n", 204, "", ""},  // no reason phrase
      {"HTTP/1.0 299 Edge\r\n\r\nok", 299, "ok", ""},
      {"HTTP/12.34 200 Odd version\r\n\r\nok", 200, "ok", ""},
  };
  for (const auto& c : kCases) {
    const Fed fed = Feed(c.response, 5);
    EXPECT_EQ(fed.last, ResponseReader::kEnd) << c.response;
    EXPECT_EQ(fed.status, c.status) << c.response;
    EXPECT_EQ(fed.body, c.body) << c.response;
    EXPECT_EQ(fed.headers, c.headers) << c.response;
  }
}

// What a server may answer, and what the reader makes of it with the sizes the caller allows.
TEST(ResponseReader, RefusesWhatItCannotTakeForTheFile) {
  const std::string kOk = "HTTP/1.0 200 OK\r\n";
  const std::string kFiller = "X-Filler: " + std::string(90, 'a') + "\r\n";
  std::string overflow = kOk;
  while (overflow.size() < ResponseReader::kBufferSize + 100) overflow += kFiller;
  overflow += "\r\nbody";
  constexpr auto kEnd = ResponseReader::kEnd;
  constexpr auto kBroken = ResponseReader::kBroken;
  const struct {
    const char* name;
    std::string response;
    Sizes sizes;
    ResponseReader::Step step;
    uint32_t broken;
    std::string body;  // of a complete response
  } kCases[] = {
      {"exact length", kOk + "Content-Length: 6\r\n\r\nabcdef", {6}, kEnd, 0, "abcdef"},
      {"exact without length", kOk + "\r\nabcdef", {6}, kEnd, 0, "abcdef"},
      {"at the limit", kOk + "\r\nabcdef", {-1, 6}, kEnd, 0, "abcdef"},
      {"length with blanks", kOk + "content-length:  6 \r\n\r\nabcdef", {6}, kEnd, 0, "abcdef"},
      {"the same length twice", kOk + "Content-Length: 6\r\nContent-Length: 6\r\n\r\nabcdef", {6}, kEnd, 0, "abcdef"},
      {"identity coding", kOk + "Transfer-Encoding: identity\r\n\r\nabc", {}, kEnd, 0, "abc"},
      {"bytes past the length", kOk + "Content-Length: 3\r\n\r\nabcdef", {}, kEnd, 0, "abc"},
      {"no status line", "Content-Length: 5\r\n\r\nhello", {}, kBroken, kStatusBadResponse, ""},
      {"HTTP/0.9 body", "hello world, no headers", {}, kBroken, kStatusBadResponse, ""},
      {"lowercase version", "http/1.0 200 OK\r\n\r\nabc", {}, kBroken, kStatusBadResponse, ""},
      {"two spaces", "HTTP/1.0  200 OK\r\n\r\nabc", {}, kBroken, kStatusBadResponse, ""},
      {"two-digit status", "HTTP/1.0 20 OK\r\n\r\nabc", {}, kBroken, kStatusBadResponse, ""},
      {"four-digit status", "HTTP/1.0 2000 OK\r\n\r\nabc", {}, kBroken, kStatusBadResponse, ""},
      {"no minor version", "HTTP/1 200 OK\r\n\r\nabc", {}, kBroken, kStatusBadResponse, ""},
      {"X-Content-Length", kOk + "X-Content-Length: 3\r\n\r\nabcdef", {3}, kBroken, kStatusTooLarge, ""},
      {"X-Content-Length ignored", kOk + "X-Content-Length: 3\r\n\r\nabcdef", {}, kEnd, 0, "abcdef"},
      {"two lengths", kOk + "Content-Length: 3\r\nContent-Length: 6\r\n\r\nabcdef", {}, kBroken, kStatusBadResponse, ""},
      {"length with letters", kOk + "Content-Length: 6abc\r\n\r\nabcdef", {}, kBroken, kStatusBadResponse, ""},
      {"negative length", kOk + "Content-Length: -1\r\n\r\nabcdef", {}, kBroken, kStatusBadResponse, ""},
      {"empty length", kOk + "Content-Length:\r\n\r\nabcdef", {}, kBroken, kStatusBadResponse, ""},
      {"chunked", kOk + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", {}, kBroken, kStatusBadResponse, ""},
      {"chunked in capitals", kOk + "TRANSFER-ENCODING: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", {}, kBroken, kStatusBadResponse, ""},
      {"too long announced", kOk + "Content-Length: 1073741824\r\n\r\nabcdef", {-1, 100}, kBroken, kStatusTooLarge, ""},
      {"longer than expected announced", kOk + "Content-Length: 7\r\n\r\nabcdefg", {6}, kBroken, kStatusTooLarge, ""},
      {"huge length", kOk + "Content-Length: 99999999999999999999999\r\n\r\nabc", {-1, 100}, kBroken, kStatusTooLarge, ""},
      {"too long sent", kOk + "\r\nabcdefg", {-1, 6}, kBroken, kStatusTooLarge, ""},
      {"longer than expected sent", kOk + "\r\nabcdefg", {6}, kBroken, kStatusTooLarge, ""},
      {"shorter length than expected", kOk + "Content-Length: 5\r\n\r\nabcde", {6}, kBroken, kStatusBadResponse, ""},
      {"short of its length", kOk + "Content-Length: 10\r\n\r\nabcdef", {}, kBroken, kStatusCutShort, ""},
      {"short of the expected size", kOk + "\r\nabcde", {6}, kBroken, kStatusCutShort, ""},
      {"closed before any byte", "", {6}, kBroken, kStatusCutShort, ""},
      {"closed in the headers", kOk + "Content-Le", {6}, kBroken, kStatusCutShort, ""},
      {"closed in the status line", "HTTP/1.", {6}, kBroken, kStatusCutShort, ""},
      {"header overflow", overflow, {}, kBroken, kStatusBadResponse, ""},
      // A body that is dropped is not measured against the file's sizes.
      {"huge error page", "HTTP/1.0 404 No\r\nContent-Length: 1073741824\r\n\r\nabc", {-1, 2}, kEnd, 0, ""},
  };
  for (const auto& c : kCases) {
    for (size_t chunk : kChunkings) {
      const std::string what = std::string(c.name) + " in receives of " + std::to_string(chunk);
      const Fed fed = Feed(c.response, chunk, c.sizes);
      EXPECT_EQ(fed.last, c.step) << what;
      EXPECT_EQ(fed.broken, c.broken) << what;
      if (c.step == kEnd) {
        EXPECT_EQ(fed.body, c.body) << what;
      }
      // Never a byte beyond the allowed size, not even of a refused body.
      const int64_t allowed = c.sizes.expected >= 0 ? c.sizes.expected : c.sizes.limit;
      if (allowed >= 0) {
        EXPECT_LE(static_cast<int64_t>(fed.body.size()), allowed) << what;
      }
      // A too large announcement, or no HTTP, fails before a byte of the body is written.
      if (c.broken == kStatusBadResponse || c.sizes.limit == 100) {
        EXPECT_EQ(fed.body, "") << what;
      }
    }
  }
}

// Not HTTP is refused at the first byte that shows it: a server sending an endless HTTP/0.9
// body holds nothing.
TEST(ResponseReader, NotHttpIsRefusedAtTheFirstWrongByte) {
  EXPECT_EQ(Feed("hello" + std::string(100000, 'x'), 1).receives, 1u);
  EXPECT_EQ(Feed("HTTP/1.0 2x0 OK\r\n\r\n", 1).receives, 11u);
}

// A body that is dropped (another status, or no stream) is read up to its length or 64 KiB,
// never to an endless server's close.
TEST(ResponseReader, DroppedBodiesAreReadOnlySoFar) {
  const std::string endless(10 * ResponseReader::kDroppedBodyLimit, 'x');
  for (bool with_stream : {true, false}) {
    const Fed error_page = Feed("HTTP/1.0 500 Oops\r\n\r\n" + endless, SIZE_MAX, {}, with_stream);
    EXPECT_EQ(error_page.last, ResponseReader::kEnd);
    EXPECT_FALSE(error_page.closed);
    EXPECT_LE(error_page.receives, 1u + ResponseReader::kDroppedBodyLimit / ResponseReader::kBufferSize);
    EXPECT_EQ(error_page.body, "");
  }
  const Fed answer = Feed("HTTP/1.0 200 OK\r\n\r\n" + endless, SIZE_MAX, {}, false);
  EXPECT_EQ(answer.last, ResponseReader::kEnd);
  EXPECT_FALSE(answer.closed);
  // With a length, the length ends it.
  const Fed measured = Feed("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n" + endless, 4, {}, false);
  EXPECT_EQ(measured.last, ResponseReader::kEnd);
  EXPECT_FALSE(measured.closed);
}

TEST(ResponseReader, HeadersThatEndExactlyAtTheBufferEndStillCount) {
  std::string exact = "HTTP/1.0 200 OK\r\n";
  exact += "X: " + std::string(8192 - exact.size() - 3 - 4, 'b') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), 8192u);
  const Fed fed = Feed(exact + "tail", 8192);
  EXPECT_EQ(fed.status, 200u);
  EXPECT_EQ(fed.body, "tail");
  // One byte more and the blank line no longer fits.
  exact.insert(20, "c");
  const Fed over = Feed(exact + "tail", 8192);
  EXPECT_EQ(over.last, ResponseReader::kBroken);
  EXPECT_EQ(over.broken, kStatusBadResponse);
}

TEST(ResponseReader, ZeroBytesInHeadersDoNotHideTheBlankLine) {
  static const char kBytes[] = "HTTP/1.0 200 OK\r\nX: a\0b\r\n\r\nxyz";
  const std::string response(kBytes, sizeof kBytes - 1);
  EXPECT_EQ(Feed(response, 4).body, "xyz");
}

// A name is matched whole, at a line's start: neither a longer name nor a value holds a length.
TEST(ResponseReader, HeaderNamesAreMatchedWhole) {
  const std::string kOk = "HTTP/1.0 200 OK\r\n";
  for (const std::string& line : {std::string("X-Content-Length: 3"), std::string("Content-Lengths: 3"),
                                   std::string("X-Note: content-length: 3"), std::string("Content-Length : 3")}) {
    const Fed fed = Feed(kOk + line + "\r\n\r\nabcdef", 5);
    EXPECT_EQ(fed.last, ResponseReader::kEnd) << line;
    EXPECT_EQ(fed.body, "abcdef") << line;
    for (const std::string& call : fed.calls) EXPECT_EQ(call.rfind("6:", 0), 0u) << line;  // no size told
  }
}

TEST(ResponseReader, HeadersInAtMost8KiBReceivesThenTheBodyInBlocks) {
  std::string body(2 * kBodyBlockSize + 17, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  std::string headers = "HTTP/1.0 200 OK\r\nX: " + std::string(20000, 'h') + "\r\n\r\n";
  // Headers of 20000 bytes: the reader offers only 8192 bytes for them, and refuses them.
  EXPECT_EQ(Feed(headers + body, SIZE_MAX).broken, kStatusBadResponse);
  const Fed fed = Feed("HTTP/1.0 200 OK\r\n\r\n" + body, SIZE_MAX);
  EXPECT_EQ(fed.body, body);
  // One receive for the headers and the body's start, then whole blocks, then the close.
  EXPECT_EQ(fed.receives, 1u + 2u + 1u);
}

TEST(ResponseReader, CancelAndRefusedWrites) {
  const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nabcdef";
  EXPECT_EQ(Feed(response, 100, {}, true, kProgressBlock).last, ResponseReader::kCancelled);
  EXPECT_EQ(Feed(response, 100, {}, true, kProgressFileTotal).last, ResponseReader::kCancelled);
  EXPECT_EQ(Feed(response, 100, {}, true, kProgressFileReceived).last, ResponseReader::kCancelled);
  const Fed refused = Feed(response, 3, {}, true, -100, 2);
  EXPECT_EQ(refused.last, ResponseReader::kWriteFailed);
  // Without a stream the body is read and dropped, with no block reports.
  const Fed dropped = Feed(response, 3, {}, false);
  EXPECT_EQ(dropped.last, ResponseReader::kEnd);
  EXPECT_EQ(dropped.status, 200u);
  EXPECT_EQ(dropped.Told(), (std::vector<std::string>{"0:6"}));
}

#ifndef _WIN32
// The reader's memory is its buffer: neither a body of hundreds of MiB nor a length of a TiB
// makes it grow.
TEST(ResponseReader, MemoryDoesNotGrowWithTheBodyOrItsAnnouncedLength) {
  constexpr int64_t kBody = int64_t{256} << 20;
  const int ended = test::RunWithLittleMemory([] {
    test::CountingStream stream;
    ResponseReader reader(&stream, nullptr, -1, -1);
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 1099511627776\r\n\r\n";
    memcpy(reader.space(), head.data(), head.size());
    if (reader.Received(head.size()) != ResponseReader::kMore) return int{test::kFirstCallerEnding};
    while (stream.written < kBody) {
      const size_t n = reader.space_size();
      memset(reader.space(), 'x', n);
      if (reader.Received(n) != ResponseReader::kMore) return test::kFirstCallerEnding + 1;
    }
    return int{test::kCallAccepted};
  }, 16ull << 20);
  EXPECT_EQ(ended, test::kCallAccepted);
}
#endif

}  // namespace
}  // namespace vrq
