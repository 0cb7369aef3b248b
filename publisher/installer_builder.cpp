#include "publisher/installer_builder.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "publisher/dsa_sign.h"
#include "publisher/file_bytes.h"
#include "publisher/release.h"
#include "signature/installer_payload.h"

namespace vrq {
namespace fs = std::filesystem;
namespace {

constexpr char kEngineName[] = "setup_rx_pro.exe";

// The server tree the release makes, in a folder of its own that goes on every way out.
class ScratchServer {
 public:
  explicit ScratchServer(const std::string& beside) {
    std::random_device random;
    const fs::path parent = fs::path(beside).parent_path().empty() ? fs::path(".") : fs::path(beside).parent_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const fs::path candidate = parent / (".rxpub-installer-" + std::to_string(random()));
      std::error_code error;
      if (fs::create_directory(candidate, error)) path_ = candidate.string();
    }
  }
  ~ScratchServer() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool ReadInto(const fs::path& path, const std::string& name, std::vector<InstallerFile>* files) {
  InstallerFile file;
  file.name = name;
  if (!ReadFileBytes(path.string(), &file.data)) return false;
  files->push_back(std::move(file));
  return true;
}

}  // namespace

bool BelongsToOfflineSet(const std::string& name) {
  std::string package = name;
  const std::string stamp = ".stamp";
  if (package.size() > stamp.size() && package.compare(package.size() - stamp.size(), stamp.size(), stamp) == 0)
    package.resize(package.size() - stamp.size());
  const bool part_info = package.compare(0, 5, "part-") == 0;
  const bool vpu = package.size() > 4 && package.compare(package.size() - 4, 4, ".vpu") == 0;
  return part_info || !vpu || std::count(package.begin(), package.end(), '-') < 2;
}

std::string BuildInstaller(const InstallerRequest& request, const DsaPrivateKey& key) {
  const fs::path release(request.release_folder);
  const std::string stub_path =
      request.stub.empty() ? (release / "installer" / "installer_stub.exe").string() : request.stub;
  std::vector<uint8_t> out;
  if (!ReadFileBytes(stub_path, &out))
    return "cannot read the installer program " + stub_path + " (build a Windows tree, or give --stub)";
  if (out.size() < 2 || out[0] != 'M' || out[1] != 'Z') return stub_path + " is no Windows program";

  std::vector<InstallerFile> files;
  const fs::path engine = release / "setup" / kEngineName;
  if (!ReadInto(engine, kEngineName, &files)) return "cannot read the setup engine " + engine.string();
  AppendTrailerToBytes(&files[0].data, key);

  ScratchServer server(request.output);
  if (server.path().empty()) return "cannot make a scratch folder beside " + request.output;
  const std::string error = BuildRelease(request.release_folder, server.path(), key);
  if (!error.empty()) return error;
  std::vector<std::string> names;
  if (request.kind == InstallerKind::kWeb) {
    names = {"servers.def", "servers_mirror.def"};
  } else {
    for (const fs::directory_entry& entry : fs::directory_iterator(server.path()))
      if (entry.is_regular_file() && BelongsToOfflineSet(entry.path().filename().string()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());  // the same release gives the same installer
  }
  for (const std::string& name : names) {
    const fs::path path = fs::path(server.path()) / name;
    if (name == "servers_mirror.def" && !fs::exists(path)) continue;  // a release without mirrors
    if (!ReadInto(path, name, &files)) return "cannot read " + path.string();
  }
  const std::vector<uint8_t> payload =
      BuildInstallerPayload(files, request.kind == InstallerKind::kOffline ? kInstallerOffline : 0);
  if (payload.empty()) return "the release's files cannot make an installer payload (a name is not plain or a file is too large)";
  out.insert(out.end(), payload.begin(), payload.end());
  if (!WriteFileBytes(request.output, out)) return "cannot write " + request.output;
  return "";
}

}  // namespace vrq
