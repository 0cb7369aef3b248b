#include "publisher/server_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "packages/vpu_package.h"
#include "publisher/catalogue_builder.h"
#include "publisher/dsa_sign.h"
#include "publisher/file_bytes.h"
#include "signature/file_signature.h"

namespace vrq {
namespace {

namespace fs = std::filesystem;

struct VpuName {
  std::string package;
  std::vector<uint32_t> versions;  // one for a full package, two (newer, older) for a difference
};

// "name-1f2.vpu" or "name-1f2-1f0.vpu"; the name may itself contain dashes only before the
// versions, which are the trailing hexadecimal fields.
bool ParseVpuName(const std::string& file, VpuName* out) {
  std::string stem = fs::path(file).filename().string();
  if (stem.size() < 5 || stem.substr(stem.size() - 4) != ".vpu") return false;
  stem.resize(stem.size() - 4);
  out->versions.clear();
  for (int i = 0; i < 2; ++i) {
    const size_t dash = stem.rfind('-');
    if (dash == std::string::npos) break;
    const std::string field = stem.substr(dash + 1);
    if (field.empty() || field.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) break;
    out->versions.insert(out->versions.begin(), static_cast<uint32_t>(std::strtoul(field.c_str(), nullptr, 16)));
    stem.resize(dash);
  }
  out->package = stem;
  return !out->versions.empty();
}

std::string SignedPackage(const std::string& path, const ChunkBytes& payload, const DsaPrivateKey& key) {
  if (!SaveFullPackage(path, payload.data(), payload.size())) return "cannot write " + path;
  return AppendTrailer(path, key);
}

}  // namespace

std::string WritePartInfo(const std::string& out_path, const std::vector<std::string>& files,
                          const DsaPrivateKey& key) {
  struct Package {
    std::string full;
    uint32_t version = 0;
    std::map<uint32_t, std::pair<uint32_t, uint64_t>> diffs;  // newer -> (older, size)
  };
  std::map<std::string, Package> packages;
  std::vector<std::string> order;
  for (const std::string& file : files) {
    VpuName name;
    if (!ParseVpuName(file, &name)) return "not a package file name: " + file;
    Package& p = packages[name.package];
    if (std::find(order.begin(), order.end(), name.package) == order.end()) order.push_back(name.package);
    std::error_code error;
    const uint64_t size = fs::file_size(file, error);
    if (error) return "cannot read " + file;
    if (name.versions.size() == 1) {
      p.full = file;
      p.version = name.versions[0];
    } else {
      p.diffs[name.versions[0]] = {name.versions[1], size};
    }
  }
  std::vector<PackageDescription> descriptions;
  for (const std::string& name : order) {
    const Package& p = packages[name];
    if (p.full.empty()) return "no full package for " + name;
    FileSignature signature;
    if (!ReadFileSignature(p.full, &signature) || signature.kind != kSignatureTrailer)
      return p.full + " carries no signature trailer";
    PackageDescription d;
    d.name = name;
    std::memcpy(d.signature, signature.field, 40);
    std::error_code error;
    d.versions.push_back({p.version, static_cast<uint32_t>(fs::file_size(p.full, error))});
    // The chain back from the current version through the differences given.
    for (uint32_t at = p.version; p.diffs.count(at);) {
      const auto& [older, size] = p.diffs.at(at);
      d.versions.push_back({older, static_cast<uint32_t>(size)});
      at = older;
    }
    descriptions.push_back(d);
  }
  return SignedPackage(out_path, BuildPartInfoPayload(descriptions), key);
}

std::string WriteCatalogue(const std::string& out_path, const std::vector<CatalogueEntry>& parts,
                           const std::vector<uint32_t>& forbidden_builds, uint32_t time,
                           const DsaPrivateKey& key) {
  std::vector<CataloguePart> entries;
  for (const CatalogueEntry& entry : parts) {
    VpuName name;
    const std::string file = fs::path(entry.part_info_path).filename().string();
    if (file.compare(0, 5, "part-") != 0 || !ParseVpuName(file.substr(5), &name) || name.versions.size() != 1)
      return "not a part-information package name: " + entry.part_info_path;
    FileSignature signature;
    if (!ReadFileSignature(entry.part_info_path, &signature) || signature.kind != kSignatureTrailer)
      return entry.part_info_path + " carries no signature trailer";
    CataloguePart part;
    part.name = name.package;
    part.type = entry.type;
    part.version = name.versions[0];
    part.time = time;
    std::error_code error;
    part.file_length = static_cast<uint32_t>(fs::file_size(entry.part_info_path, error));
    std::memcpy(part.signature, signature.field, 40);
    entries.push_back(part);
  }
  return SignedPackage(out_path, BuildCataloguePayload(entries, forbidden_builds), key);
}

std::string WriteServerDefinitions(const std::string& out_path,
                                   const std::vector<ServerDefinitionEntry>& servers, int maintenance,
                                   DefinitionSigning signing, const DsaPrivateKey& key) {
  std::string text = "[servers]\r\nmaintenance=" + std::to_string(maintenance) +
                     "\r\ncount=" + std::to_string(servers.size()) + "\r\n";
  for (size_t n = 0; n < servers.size(); ++n) {
    const ServerDefinitionEntry& server = servers[n];
    text += "[server" + std::to_string(n) + "]\r\nname=" + server.name + "\r\nurl=" + server.url +
            "\r\navailable=" + (server.available ? "1" : "0") + "\r\n";
    if (!server.stats.empty()) text += "stats=" + server.stats + "\r\n";
    if (!server.products.empty()) text += "products=" + server.products + "\r\n";
  }
  if (!WriteFileText(out_path, text)) return "cannot write " + out_path;
  return signing == DefinitionSigning::kTextSignature ? AppendTextSignature(out_path, key)
                                                       : AppendDigestBlock(out_path, "");
}

}  // namespace vrq
