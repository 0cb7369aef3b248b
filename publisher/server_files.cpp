#include "publisher/server_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>

#include "base/path_join.h"
#include "network/server_definitions.h"
#include "packages/package_table.h"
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

std::string HexText(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string SignedPackage(const std::string& path, const ChunkBytes& payload, const DsaPrivateKey& key) {
  if (!SaveFullPackage(path, payload.data(), payload.size())) return "cannot write " + path;
  return AppendTrailer(path, key);
}

}  // namespace

std::string WritePartInfo(const std::string& out_path, const std::vector<std::string>& files,
                          const DsaPrivateKey& key) {
  struct Step {
    std::string file;
    uint32_t older = 0;
    uint64_t size = 0;
  };
  struct Package {
    std::map<uint32_t, std::string> fulls;       // version -> file
    std::map<uint32_t, std::vector<Step>> steps;  // newer version -> differences from it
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
      if (p.fulls.count(name.versions[0])) return file + " is given twice";
      p.fulls[name.versions[0]] = file;
      continue;
    }
    // Versions only grow: a step back up or onto itself would make the chain a loop.
    if (name.versions[0] <= name.versions[1])
      return file + " does not lead from an older version to a newer one";
    p.steps[name.versions[0]].push_back({file, name.versions[1], size});
  }

  std::vector<PackageDescription> descriptions;
  for (const std::string& name : order) {
    const Package& p = packages[name];
    if (p.fulls.empty()) return "no full package for " + name;
    const uint32_t version = p.fulls.rbegin()->first;
    const std::string& full = p.fulls.rbegin()->second;
    FileSignature signature;
    if (!ReadFileSignature(full, &signature) || signature.kind != kSignatureTrailer)
      return full + " carries no signature trailer";
    PackageDescription d;
    // The table's spelling: file names are lower case, the description names the package.
    const int row = FindPackage(name);
    d.name = row >= 0 ? kPackageTable[row].name : name;
    std::memcpy(d.signature, signature.field, 40);
    std::error_code error;
    d.versions.push_back({version, static_cast<uint32_t>(fs::file_size(full, error))});

    // The chain down from the current version: one step into each version, each carrying the
    // signature of the full package it rebuilds, which a client appends to what it rebuilt.
    std::vector<uint32_t> chain{version};
    std::map<std::string, bool> used;
    for (uint32_t at = version; p.steps.count(at);) {
      const std::vector<Step>& into = p.steps.at(at);
      if (into.size() > 1)
        return into[1].file + " and " + into[0].file + " both rebuild version " + HexText(at) +
               ": a chain has one step into each version";
      const Step& step = into[0];
      DiffPackage diff;
      if (!LoadDiffPackage(step.file, &diff)) return step.file + " is not a differential package";
      if (p.fulls.count(at)) {
        FileSignature rebuilt;
        if (!ReadFileSignature(p.fulls.at(at), &rebuilt) || rebuilt.kind != kSignatureTrailer)
          return p.fulls.at(at) + " carries no signature trailer";
        if (std::memcmp(diff.signature, rebuilt.field, 40) != 0)
          return step.file + " carries another signature than " + p.fulls.at(at) +
                 ", the full package it rebuilds: a client would fail the rebuilt package";
      }
      used[step.file] = true;
      d.versions.push_back({step.older, static_cast<uint32_t>(step.size)});
      chain.push_back(step.older);
      at = step.older;
    }

    std::string chain_text;
    for (uint32_t v : chain) chain_text += (chain_text.empty() ? "" : " ") + HexText(v);
    for (const auto& [newer, into] : p.steps) {
      for (const Step& step : into) {
        if (used.count(step.file)) continue;
        if (newer < chain.back())
          return step.file + " leaves a gap: the chain down from " + full + " ends at version " +
                 HexText(chain.back()) + " and nothing leads from " + HexText(newer) + " up to it";
        return step.file + " is off the chain: it rebuilds version " + HexText(newer) +
               ", which is not on the chain " + chain_text + " down from " + full;
      }
    }
    for (const auto& [older, file] : p.fulls)
      if (std::find(chain.begin(), chain.end(), older) == chain.end())
        return file + " is off the chain: version " + HexText(older) + " is not on the chain " + chain_text +
               " down from " + full;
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
  for (const ServerDefinitionEntry& server : servers) {
    for (const std::string* address : {&server.url, &server.stats})
      if (!IsServerListAddress(*address) && (address == &server.url || !address->empty()))
        return "server " + server.name + ": a client takes only http:// addresses, not '" + *address + "'";
  }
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

std::string AdditionalFileNameProblem(const std::string& remote_folder, const std::string& name) {
  const auto plain = [](const std::string& text, const char* extra) {
    for (char c : text)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-' || (c != '\0' && std::strchr(extra, c))))
        return false;
    return true;
  };
  std::string joined;
  // The engine's own check of paths from the network refuses "..", devices and empty parts.
  if (!plain(name, "") || JoinFileNameInside("admin", name, &joined) != 0)
    return "the file name '" + name + "' is not a plain name (letters, digits, '.', '_', '-'; not dots only, no device)";
  if (!plain(remote_folder, "/") || JoinPathInside("admin", remote_folder, &joined) != 0)
    return "the remote folder '" + remote_folder + "' is not a relative folder (plain names joined by '/')";
  return std::string();
}

std::string AdditionalFileEntry(const std::string& remote_folder, const std::string& name,
                                const std::vector<uint8_t>& bytes, uint32_t time) {
  return remote_folder + "," + name + "," + std::to_string(bytes.size()) + "," +
         DigestHex(DigestBuffer(bytes.data(), bytes.size())) + "," + std::to_string(time);
}

std::string AdditionalFileEntryProblem(const std::string& remote_folder, const std::string& name,
                                       const std::string& entry) {
  // A client reads at most 259 characters of a value: a longer entry would lose its time.
  if (entry.size() > 259) return remote_folder + "/" + name + ": the entry is longer than 259 characters";
  return std::string();
}

std::string WriteAdditionalFiles(const std::string& out_path, const std::vector<PublishedAdditionalFile>& files,
                                 uint32_t time) {
  std::string text = "[files]\r\ncount=" + std::to_string(files.size()) + "\r\n";
  std::map<std::string, std::string> destinations;  // lower-case name -> entry, as Windows compares
  for (size_t n = 0; n < files.size(); ++n) {
    const PublishedAdditionalFile& file = files[n];
    const std::string problem = AdditionalFileNameProblem(file.remote_folder, file.name);
    if (!problem.empty()) return file.remote_folder + "/" + file.name + ": " + problem;
    std::string lower = file.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (destinations.count(lower))
      return destinations[lower] + " and " + file.remote_folder + "/" + file.name +
             " would both be written as " + file.name + " in a client's admin folder";
    destinations[lower] = file.remote_folder + "/" + file.name;
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(file.path, &bytes)) return "cannot read " + file.path;
    // A client takes size 0 for "unknown" and then refuses the empty download.
    if (bytes.empty()) return file.remote_folder + "/" + file.name + ": an empty file cannot be listed";
    const std::string value = AdditionalFileEntry(file.remote_folder, file.name, bytes, time);
    const std::string length_problem = AdditionalFileEntryProblem(file.remote_folder, file.name, value);
    if (!length_problem.empty()) return length_problem;
    text += "file" + std::to_string(n) + "=" + value + "\r\n";
  }
  if (!WriteFileText(out_path, text)) return "cannot write " + out_path;
  return AppendDigestBlock(out_path, ";");
}

}  // namespace vrq
