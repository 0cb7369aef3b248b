// What fetching needs of the transport: one file from a source (an "http://" URL, a "file://"
// URL or a path) to a local path. The run's transport (Syncer) is one; the downloader is
// written against this, so that it can be tried over any source.
#pragma once

#include <cstdint>
#include <string>

#include "network/transfer_limits.h"

namespace vrq {

class FileTransport {
 public:
  virtual ~FileTransport() = default;
  // 0, a Win32 error code (1223 when cancelled) or a setup error code (0x20000004 cannot
  // connect, 0x20000005 the proxy needs authentication, 0x20000006 other HTTP error).
  // `expected_size` is -1 when unknown; then at most `size_limit` bytes are accepted. A server
  // that sends (or announces) more than it may fails the attempt.
  virtual uint32_t GetFile(const std::string& destination, const std::string& source,
                           int64_t expected_size, int64_t size_limit) = 0;
  // A file of unknown size is held to the limit of a list or a catalogue.
  uint32_t GetFile(const std::string& destination, const std::string& source,
                   int64_t expected_size) {
    return GetFile(destination, source, expected_size, kListSizeLimit);
  }
};

}  // namespace vrq
