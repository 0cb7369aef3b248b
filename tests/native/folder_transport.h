// A transport for tests: the files under a base URL ("http://host/path") are served from a
// local folder, any source that is not an "http://" URL ("file://" URL or path) is copied as
// the run's transport copies it. Every source asked for is recorded, so tests count attempts
// per server.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "network/file_transport.h"

namespace vrq {
namespace test {

class FolderTransport : public FileTransport {
 public:
  // Codes the run's transport gives: no connection, and a status such as 404.
  static constexpr uint32_t kCannotConnect = 0x20000004;
  static constexpr uint32_t kHttpError = 0x20000006;

  // base_url + "/" + name is the folder's file name; a file it lacks answers kHttpError.
  void Serve(const std::string& base_url, const std::string& folder) { folders_[base_url] = folder; }
  // Every request for the source fails with the code.
  void Fail(const std::string& source, uint32_t code) { failures_[source] = code; }
  // Every request under the base URL fails with the code.
  void FailServer(const std::string& base_url, uint32_t code) { server_failures_[base_url] = code; }

  // Other "http://" URLs cannot connect, and so does a file of unknown size beyond its limit.
  using FileTransport::GetFile;
  uint32_t GetFile(const std::string& destination, const std::string& source,
                   int64_t expected_size, int64_t size_limit) override;

  std::vector<std::string> requests;
  // The expected size of each request, or its limit when the size was not known.
  std::vector<int64_t> size_limits;

 private:
  std::map<std::string, std::string> folders_;
  std::map<std::string, uint32_t> failures_;
  std::map<std::string, uint32_t> server_failures_;
};

}  // namespace test
}  // namespace vrq
