// The socket engine's response reader, fed one receive at a time: the header phase in the first
// 8192 bytes of its buffer, then the body passed block by block (up to kBodyBlockSize) to the
// output stream. The caller owns the socket and its waits; this owns the buffer and the parsing.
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
  // Headers that do not end within this many bytes leave the response without a status.
  static constexpr size_t kBufferSize = 8192;

  // `stream` receives the body of a 2xx response (null: every body is dropped). `progress` is
  // told the size (code 0), each block (6) and the running total (1, when the size is known);
  // it may be null. `size_known` is whether code 0 was already sent for this request.
  ResponseReader(ByteStream* stream, const ProgressCallback* progress, bool size_known);
  ResponseReader(const ResponseReader&) = delete;
  ResponseReader& operator=(const ResponseReader&) = delete;

  // Where the next receive puts its bytes, and how many it may put there (never 0 while
  // the response goes on).
  char* space() { return buffer_.get() + fill_; }
  size_t space_size() const { return header_phase_ ? kBufferSize - fill_ : body_capacity(); }

  enum Step : int {
    kMore,         // receive again
    kEnd,          // the response is over: the peer closed, or the headers did not fit
    kCancelled,    // the progress callback answered -1
    kWriteFailed,  // the stream refused bytes; see write_error()
  };
  // `count` bytes were received at space(); 0 means the peer closed the connection.
  Step Received(size_t count);

  // The status after the first space of the header text; 0 until the headers are complete,
  // and 0 for headers that do not fit the buffer.
  uint32_t status() const { return status_; }
  bool size_known() const { return size_known_; }
  int64_t content_length() const { return content_length_; }
  // The lowercased header text of a 407 response, else empty.
  const std::string& proxy_headers() const { return proxy_headers_; }
  int64_t body_received() const { return received_; }
  uint32_t write_error() const { return write_error_; }

 private:
  Step ParseHeaders(size_t header_end);
  // A dropped body goes through the header buffer; a kept one through the body block.
  size_t body_capacity() const {
    return stream_ && status_ >= 200 && status_ <= 299 ? kBodyBlockSize : kBufferSize;
  }
  Step Body(const char* data, size_t count);
  bool Report(int code, int64_t value);

  ByteStream* stream_;
  const ProgressCallback* progress_;
  bool size_known_;
  bool header_phase_ = true;
  size_t fill_ = 0;
  uint32_t status_ = 0;
  int64_t content_length_ = 0;
  int64_t received_ = 0;
  uint32_t write_error_ = 0;
  std::string proxy_headers_;
  // The header buffer, then the body block; one spare byte: every receive is followed by a zero.
  std::unique_ptr<char[]> buffer_{new char[kBufferSize + 1]};
};

}  // namespace vrq
