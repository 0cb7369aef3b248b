// What fetching needs of the transport: one file from a source (an "http://" URL, a "file://"
// URL or a path) to a local path. The run's transport (Syncer) is one; the downloader is
// written against this, so that it can be tried over any source.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

class FileTransport {
 public:
  virtual ~FileTransport() = default;
  // 0, a Win32 error code (1223 when cancelled) or a setup error code (0x20000004 cannot
  // connect, 0x20000005 the proxy needs authentication, 0x20000006 other HTTP error).
  // `expected_size` is -1 when unknown.
  virtual uint32_t GetFile(const std::string& destination, const std::string& source,
                           int64_t expected_size) = 0;
};

}  // namespace vrq
