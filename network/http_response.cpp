#include "network/http_response.h"

#include <algorithm>
#include <cstring>

#include "network/http_protocol.h"

namespace vrq {
namespace {

constexpr char kBlankLine[] = "\r\n\r\n";
// Content lengths beyond this are not believed (a package is at most 256 MiB); capping keeps
// the number from overflowing, and a capped length is still more than any file allowed.
constexpr int64_t kLengthCap = int64_t{1} << 40;
// More digits than this in a version number is not HTTP.
constexpr size_t kMostVersionDigits = 9;

// Where `needle` starts in the first `size` bytes, or `size` when it does not occur. Zero
// bytes are ordinary bytes here.
size_t Find(const char* data, size_t size, const char* needle, size_t needle_size) {
  if (size < needle_size) return size;
  for (size_t at = 0; at + needle_size <= size; ++at) {
    const void* hit = std::memchr(data + at, needle[0], size - needle_size + 1 - at);
    if (!hit) return size;
    at = static_cast<size_t>(static_cast<const char*>(hit) - data);
    if (std::memcmp(data + at, needle, needle_size) == 0) return at;
  }
  return size;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

}  // namespace

StatusLine CheckStatusLine(const char* data, size_t size, uint32_t* status) {
  static const char kPrefix[] = "HTTP/";
  size_t at = 0;
  for (; kPrefix[at] != '\0'; ++at) {
    if (at >= size) return StatusLine::kIncomplete;
    if (data[at] != kPrefix[at]) return StatusLine::kInvalid;
  }
  // Major and minor version: digits, then "." and " " respectively.
  for (const char after : {'.', ' '}) {
    size_t digits = 0;
    for (; at < size && IsDigit(data[at]); ++at)
      if (++digits > kMostVersionDigits) return StatusLine::kInvalid;
    if (at >= size) return StatusLine::kIncomplete;
    if (digits == 0 || data[at] != after) return StatusLine::kInvalid;
    ++at;
  }
  uint32_t code = 0;
  for (int digit = 0; digit < 3; ++digit, ++at) {
    if (at >= size) return StatusLine::kIncomplete;
    if (!IsDigit(data[at])) return StatusLine::kInvalid;
    code = code * 10 + static_cast<uint32_t>(data[at] - '0');
  }
  if (at >= size) return StatusLine::kIncomplete;
  if (data[at] != ' ' && data[at] != '\r' && data[at] != '\n') return StatusLine::kInvalid;
  *status = code;
  return StatusLine::kValid;
}

ResponseReader::ResponseReader(ByteStream* stream, const ProgressCallback* progress,
                               int64_t expected_size, int64_t size_limit)
    : stream_(stream),
      progress_(progress),
      expected_size_(expected_size < 0 ? -1 : expected_size),
      allowed_(expected_size >= 0 ? expected_size : size_limit < 0 ? -1 : size_limit),
      size_known_(expected_size >= 0) {
  buffer_[0] = '\0';
  static_assert(kBodyBlockSize >= kBufferSize, "the body block holds the header buffer");
}

bool ResponseReader::Report(int code, int64_t value) {
  return !progress_ || !*progress_ || (*progress_)(code, value, std::string()) != kProgressCancel;
}

size_t ResponseReader::space_size() const {
  if (header_phase_) return kBufferSize - fill_;
  int64_t end;
  size_t block;
  if (KeepsBody()) {
    // One byte past the allowed size is enough to know the body is too large.
    end = content_length_ >= 0 ? content_length_ : allowed_ >= 0 ? allowed_ + 1 : INT64_MAX;
    block = kBodyBlockSize;
  } else {
    end = content_length_ >= 0 ? std::min(content_length_, kDroppedBodyLimit) : kDroppedBodyLimit;
    block = kBufferSize;
  }
  const int64_t room = end - received_;
  if (room <= 0) return 1;  // not reached: the response ended there
  return room < static_cast<int64_t>(block) ? static_cast<size_t>(room) : block;
}

ResponseReader::Step ResponseReader::Received(size_t count) {
  if (count == 0) {
    // Closed before the headers ended (before any byte, or within a status line that was
    // right so far): the connection broke, and another attempt may get it whole.
    if (header_phase_) return Broken(kStatusCutShort);
    return Closed();
  }
  if (count > space_size()) count = space_size();
  buffer_[fill_ + count] = '\0';
  if (!header_phase_) return Body(buffer_.get(), count);
  return Headers(fill_ + count);
}

ResponseReader::Step ResponseReader::Headers(size_t filled) {
  uint32_t status = 0;
  const StatusLine line = CheckStatusLine(buffer_.get(), filled, &status);
  // Not HTTP/1.x (nothing, an HTTP/0.9 body, headers without a status line): refused at once,
  // before any of it can be taken for a file.
  if (line == StatusLine::kInvalid) return Broken(kStatusBadResponse);
  const size_t blank = Find(buffer_.get(), filled, kBlankLine, 4);
  if (blank == filled) {
    fill_ = filled;
    if (fill_ >= kBufferSize) return Broken(kStatusBadResponse);
    return Asked();
  }
  if (line != StatusLine::kValid) return Broken(kStatusBadResponse);
  status_ = status;
  const Step parsed = ParseHeaders(blank + 2);
  if (parsed != kMore) return parsed;
  header_phase_ = false;
  fill_ = 0;
  const size_t body_start = blank + 4;
  Step first;
  if (body_start < filled) {
    first = Body(buffer_.get() + body_start, filled - body_start);
  } else {
    first = Asked();
    if (first == kMore && content_length_ == 0) first = kEnd;
  }
  // Only a body that is passed on needs blocks larger than the header buffer.
  if (first == kMore && KeepsBody()) buffer_.reset(new char[kBodyBlockSize + 1]);
  return first;
}

ResponseReader::Step ResponseReader::ParseHeaders(size_t header_end) {
  std::string headers(buffer_.get(), header_end);
  for (char& c : headers)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  // Each header line after the status line, its name matched whole.
  int64_t length = -1;
  for (size_t start = headers.find("\r\n") + 2; start < header_end;) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string::npos) end = header_end;
    const size_t colon = headers.find(':', start);
    if (colon < end) {
      const std::string name = headers.substr(start, colon - start);
      const std::string value = TrimBlanks(headers.substr(colon + 1, end - colon - 1));
      if (name == "content-length") {
        // "12abc", "-1", "1, 2" or two lengths that differ: no way to know where the body ends.
        if (!AllDigits(value)) return Broken(kStatusBadResponse);
        const int64_t number = LeadingDecimal(value.data(), value.size(), kLengthCap);
        if (length >= 0 && number != length) return Broken(kStatusBadResponse);
        length = number;
      } else if (name == "transfer-encoding" && value != "identity") {
        // This client asks HTTP/1.0: chunked framing is not its to decode, and taken as the
        // body it would land in the file.
        return Broken(kStatusBadResponse);
      }
    }
    start = end + 2;
  }
  content_length_ = length;
  if (KeepsBody() && length >= 0) {
    if (allowed_ >= 0 && length > allowed_) return Broken(kStatusTooLarge);
    if (expected_size_ >= 0 && length < expected_size_) return Broken(kStatusBadResponse);
  }
  if (length > 0) {
    size_known_ = true;
    if (!Report(kProgressFileTotal, length)) return kCancelled;
  }
  if (status_ == kHttpProxyAuthRequired) proxy_headers_ = std::move(headers);
  return kMore;
}

ResponseReader::Step ResponseReader::Body(const char* data, size_t count) {
  // Bytes past the content length are not part of the body.
  if (content_length_ >= 0)
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), content_length_ - received_));
  if (!KeepsBody()) {
    received_ += static_cast<int64_t>(count);
    const Step step = Asked();
    if (step != kMore) return step;
    const bool done = (content_length_ >= 0 && received_ >= content_length_) ||
                      received_ >= kDroppedBodyLimit;
    return done ? kEnd : kMore;
  }
  if (content_length_ < 0 && allowed_ >= 0 &&
      static_cast<int64_t>(count) > allowed_ - received_)
    return Broken(kStatusTooLarge);  // none of it written
  size_t written = 0;
  if (count > 0 && (!stream_->Write(data, count, &written) || written != count)) {
    write_error_ = stream_->error() != 0 ? stream_->error() : 112;  // ERROR_DISK_FULL
    return kWriteFailed;
  }
  received_ += static_cast<int64_t>(count);
  if (!Report(kProgressBlock, static_cast<int64_t>(count))) return kCancelled;
  if (size_known_ && !Report(kProgressFileReceived, received_)) return kCancelled;
  // The body ends with its length; the server need not close for it.
  return content_length_ >= 0 && received_ >= content_length_ ? kEnd : kMore;
}

ResponseReader::Step ResponseReader::Closed() {
  if (!KeepsBody()) return kEnd;
  if (content_length_ >= 0 || expected_size_ >= 0) {
    const int64_t wanted = content_length_ >= 0 ? content_length_ : expected_size_;
    if (received_ < wanted) return Broken(kStatusCutShort);
  }
  return kEnd;
}

}  // namespace vrq
