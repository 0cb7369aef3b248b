// Payloads of the product catalogue and of part-information packages, as chunk sequences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrq {

using ChunkBytes = std::vector<uint8_t>;

// tag, u32 length, content
ChunkBytes MakeChunk(const char (&tag)[5], const ChunkBytes& content);
ChunkBytes MakeChunk(const char (&tag)[5], const std::string& content);
ChunkBytes U32Bytes(uint32_t value);
void Append(ChunkBytes& to, const ChunkBytes& more);

struct CataloguePart {
  std::string name;  // part-information package name, e.g. "prg_rx_pro"
  std::string type;  // "program", "vps", "news", "setup", "npd"
  uint32_t version = 0;
  uint32_t time = 0;
  uint32_t file_length = 0;  // exact size of the signed part-information package file
  uint8_t signature[40] = {};
};

// "FORB" with the forbidden builds (left out when empty), then one "PART" per part.
ChunkBytes BuildCataloguePayload(const std::vector<CataloguePart>& parts,
                                 const std::vector<uint32_t>& forbidden_builds);

struct PackageDescription {
  std::string name;
  uint8_t signature[40] = {};
  // entry 0: current version and full size; then older versions and difference sizes
  std::vector<std::pair<uint32_t, uint32_t>> versions;
};

// One "PKG2" chunk per package.
ChunkBytes BuildPartInfoPayload(const std::vector<PackageDescription>& packages);

}  // namespace vrq
