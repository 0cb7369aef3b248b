// The socket engine's response reader, fed one receive at a time: the header phase in the first
// 8192 bytes of its buffer, then the body passed block by block (up to kBodyBlockSize) to the
// output stream. The caller owns the socket and its waits; this owns the buffer, the parsing and
// the size rules. It reads only what an HTTP/1.0 client asked for: a status line, headers
// without chunked or other transfer codings, and a body of at most the size the caller allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_stream.h"
#include "network/http_protocol.h"
#include "network/transfer_progress.h"

namespace vrq {

class ResponseReader {
 public:
  // Headers must end within this many bytes.
  static constexpr size_t kBufferSize = 8192;
  // A body that is not kept (another status, or no stream) is read up to its length, the close
  // or this many bytes, whichever comes first: enough for a polite end, never a hold on the run.
  static constexpr int64_t kDroppedBodyLimit = 64 * 1024;

  // `stream` receives the body of a 2xx response (null: every body is dropped). `progress` is
  // asked on every receive (code 6: the body bytes passed on, 0 for header or dropped bytes),
  // told the size (code 0) and the running total (1, when the size is known); it may be null.
  // `expected_size` (-1 when unknown; then code 0 was not sent yet) is the exact size the body
  // must have; without it the body may have at most `size_limit` bytes (-1: no limit).
  ResponseReader(ByteStream* stream, const ProgressCallback* progress, int64_t expected_size,
                 int64_t size_limit);
  ResponseReader(const ResponseReader&) = delete;
  ResponseReader& operator=(const ResponseReader&) = delete;

  // Where the next receive puts its bytes, and how many it may put there (never 0 while the
  // response goes on; never past the body's length, at most one byte past the allowed size).
  char* space() { return buffer_.get() + fill_; }
  size_t space_size() const;

  enum Step : int {
    kMore,         // receive again
    kEnd,          // the response is complete; status() holds its status
    kCancelled,    // the progress callback answered -1
    kWriteFailed,  // the stream refused bytes; see write_error()
    kBroken,       // the response cannot be taken; see broken_status() (kStatus* of http_protocol.h)
  };
  // `count` bytes were received at space(); 0 means the peer closed the connection.
  Step Received(size_t count);

  // The status of the status line; 0 until the headers are complete.
  uint32_t status() const { return status_; }
  bool size_known() const { return size_known_; }
  // The Content-Length, -1 when there is none.
  int64_t content_length() const { return content_length_; }
  // The lowercased header text of a 407 response, else empty.
  const std::string& proxy_headers() const { return proxy_headers_; }
  int64_t body_received() const { return received_; }
  uint32_t write_error() const { return write_error_; }
  uint32_t broken_status() const { return broken_status_; }

 private:
  Step Headers(size_t filled);
  Step ParseHeaders(size_t header_end);
  bool KeepsBody() const { return stream_ && status_ >= 200 && status_ <= 299; }
  Step Body(const char* data, size_t count);
  Step Closed();
  Step Broken(uint32_t status) {
    broken_status_ = status;
    return kBroken;
  }
  bool Report(int code, int64_t value);
  // kMore after asking the callback; kCancelled when it says so.
  Step Asked() { return Report(kProgressBlock, 0) ? kMore : kCancelled; }

  ByteStream* stream_;
  const ProgressCallback* progress_;
  int64_t expected_size_;
  int64_t allowed_;  // -1: no limit
  bool size_known_;
  bool header_phase_ = true;
  size_t fill_ = 0;
  uint32_t status_ = 0;
  int64_t content_length_ = -1;
  int64_t received_ = 0;  // body bytes kept, or dropped
  uint32_t write_error_ = 0;
  uint32_t broken_status_ = 0;
  std::string proxy_headers_;
  // The header buffer, then the body block; one spare byte: every receive is followed by a zero.
  std::unique_ptr<char[]> buffer_{new char[kBufferSize + 1]};
};

// How far the first `size` bytes of a response go as an HTTP/1.x status line: "HTTP/" digits
// "." digits, a space, three digits, then a space or the line's end.
enum class StatusLine : int { kIncomplete, kValid, kInvalid };
StatusLine CheckStatusLine(const char* data, size_t size, uint32_t* status);

}  // namespace vrq
