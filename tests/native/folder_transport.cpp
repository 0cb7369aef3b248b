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
                                  int64_t) {
  requests.push_back(source);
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
      return Copy((fs::path(folder) / source.substr(base.size() + 1)).string(), destination, kHttpError);
  return kCannotConnect;
}

}  // namespace test
}  // namespace vrq
