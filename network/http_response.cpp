#include "network/http_response.h"

#include <cstring>

#include "network/http_protocol.h"

namespace vrq {
namespace {

constexpr char kBlankLine[] = "\r\n\r\n";
constexpr char kContentLength[] = "content-length:";
// Content lengths beyond this are not believed (a package is at most 256 MiB); capping keeps
// the number from overflowing.
constexpr int64_t kLengthCap = int64_t{1} << 40;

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

}  // namespace

ResponseReader::ResponseReader(ByteStream* stream, const ProgressCallback* progress,
                               bool size_known)
    : stream_(stream), progress_(progress), size_known_(size_known) {
  buffer_[0] = '\0';
  static_assert(kBodyBlockSize >= kBufferSize, "the body block holds the header buffer");
}

bool ResponseReader::Report(int code, int64_t value) {
  return !progress_ || !*progress_ || (*progress_)(code, value, std::string()) != kProgressCancel;
}

ResponseReader::Step ResponseReader::Received(size_t count) {
  if (count == 0) return kEnd;
  if (count > space_size()) count = space_size();
  buffer_[fill_ + count] = '\0';
  if (!header_phase_) return Body(buffer_.get(), count);

  const size_t filled = fill_ + count;
  const size_t blank = Find(buffer_.get(), filled, kBlankLine, 4);
  if (blank == filled) {
    fill_ = filled;
    // Headers longer than the buffer: the response has no status.
    return fill_ >= kBufferSize ? kEnd : kMore;
  }
  const Step step = ParseHeaders(blank + 2);
  if (step != kMore) return step;
  header_phase_ = false;
  fill_ = 0;
  const size_t body_start = blank + 4;
  const Step first = body_start < filled ? Body(buffer_.get() + body_start, filled - body_start) : kMore;
  // Only a body that is passed on needs blocks larger than the header buffer.
  if (body_capacity() > kBufferSize) buffer_.reset(new char[kBodyBlockSize + 1]);
  return first;
}

ResponseReader::Step ResponseReader::ParseHeaders(size_t header_end) {
  std::string headers(buffer_.get(), header_end);
  for (char& c : headers)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  const size_t space = headers.find(' ');
  if (space != std::string::npos)
    status_ = static_cast<uint32_t>(
        LeadingDecimal(headers.data() + space + 1, headers.size() - space - 1, 0xFFFFFFFF));

  const size_t length_at = headers.find(kContentLength);
  if (length_at != std::string::npos) {
    const size_t value_at = length_at + sizeof kContentLength - 1;
    content_length_ = LeadingDecimal(headers.data() + value_at, headers.size() - value_at, kLengthCap);
    if (content_length_ != 0) {
      size_known_ = true;
      if (!Report(kProgressFileTotal, content_length_)) return kCancelled;
    }
  }
  if (status_ == kHttpProxyAuthRequired) proxy_headers_ = std::move(headers);
  return kMore;
}

ResponseReader::Step ResponseReader::Body(const char* data, size_t count) {
  if (!stream_ || status_ < 200 || status_ > 299) return kMore;  // read and dropped
  size_t written = 0;
  if (!stream_->Write(data, count, &written) || written != count) {
    write_error_ = 112;  // ERROR_DISK_FULL, unless the stream knows better
    if (auto* file = dynamic_cast<FileStream*>(stream_); file && file->error() != 0)
      write_error_ = file->error();
    return kWriteFailed;
  }
  received_ += static_cast<int64_t>(count);
  if (!Report(kProgressBlock, static_cast<int64_t>(count))) return kCancelled;
  if (size_known_ && !Report(kProgressFileReceived, received_)) return kCancelled;
  return kMore;
}

}  // namespace vrq
