// The files of an update server that describe packages (part-information packages and the
// product catalogue, each a signed full package) and the server definition files.
#pragma once

#include <string>
#include <vector>

#include "publisher/key_file.h"

namespace vrq {

// A part-information package listing, for each package, its signed full package
// "<name>-<ver>.vpu" from `files` and the differences "<name>-<newer>-<older>.vpu" that lead to
// it, oldest last. Empty text on success.
std::string WritePartInfo(const std::string& out_path, const std::vector<std::string>& files,
                          const DsaPrivateKey& key);

struct CatalogueEntry {
  std::string part_info_path;  // a signed "part-<name>-<ver>.vpu"
  std::string type;            // "program", "vps", "news", "setup", "npd"
};

std::string WriteCatalogue(const std::string& out_path, const std::vector<CatalogueEntry>& parts,
                           const std::vector<uint32_t>& forbidden_builds, uint32_t time,
                           const DsaPrivateKey& key);

// One "server%d" section of a server definition file; empty texts are left out.
struct ServerDefinitionEntry {
  std::string name;
  std::string url;
  std::string stats;
  std::string products;
  bool available = true;
};

enum class DefinitionSigning {
  kTextSignature,  // a DSA text signature block: servers.def, checked in mode 2
  kDigest,         // a digest block: servers_mirror.def, checked in mode 3
};

// A server definition file: "[servers]" with "maintenance" and "count", then one section per
// entry numbered from 0, CR LF line ends, and the signature block. Empty text on success.
std::string WriteServerDefinitions(const std::string& out_path,
                                   const std::vector<ServerDefinitionEntry>& servers, int maintenance,
                                   DefinitionSigning signing, const DsaPrivateKey& key);

}  // namespace vrq
