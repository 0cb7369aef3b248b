#include "tests/native/folder_transport.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace vrq {
namespace test {
namespace {

uint32_t Copy(const std::string& from, const std::string& to, uint32_t missing) {
  std::error_code error;
  if (!fs::is_regular_file(from, error)) return missing;
  // The C++ library's overwriting copy fails under Wine: the old file goes first.
  fs::remove(to, error);
  fs::copy_file(from, to, error);
  return error ? 5 : 0;  // ERROR_ACCESS_DENIED stands for any failed copy
}

bool Begins(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

uint32_t FolderTransport::GetFile(const std::string& destination, const std::string& source,
                                  int64_t expected_size, int64_t size_limit) {
  requests.push_back(source);
  size_limits.push_back(expected_size == -1 ? size_limit : expected_size);
  auto failure = failures_.find(source);
  if (failure != failures_.end()) return failure->second;

  if (!Begins(source, "http://")) {
    const std::string file = "file://";
    return Copy(Begins(source, file) ? source.substr(file.size()) : source, destination,
                2);  // ERROR_FILE_NOT_FOUND
  }
  for (const auto& [base, code] : server_failures_)
    if (Begins(source, base + "/")) return code;
  for (const auto& [base, folder] : folders_)
    if (Begins(source, base + "/"))
    {
      const fs::path file = fs::path(folder) / source.substr(base.size() + 1);
      std::error_code error;
      // More than the request may take is a broken transfer, as the network transport has it.
      if (expected_size == -1 && fs::is_regular_file(file, error) &&
          static_cast<int64_t>(fs::file_size(file, error)) > size_limit)
        return kCannotConnect;
      return Copy(file.string(), destination, kHttpError);
    }
  return kCannotConnect;
}

}  // namespace test
}  // namespace vrq
