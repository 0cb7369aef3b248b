// The files of an update server that describe packages: part-information packages and the
// product catalogue, each a signed full package.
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

}  // namespace vrq
