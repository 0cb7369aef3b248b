#include "publisher/catalogue_builder.h"

namespace vrq {

ChunkBytes U32Bytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

void Append(ChunkBytes& to, const ChunkBytes& more) { to.insert(to.end(), more.begin(), more.end()); }

ChunkBytes MakeChunk(const char (&tag)[5], const ChunkBytes& content) {
  ChunkBytes chunk(tag, tag + 4);
  Append(chunk, U32Bytes(static_cast<uint32_t>(content.size())));
  Append(chunk, content);
  return chunk;
}

ChunkBytes MakeChunk(const char (&tag)[5], const std::string& content) {
  return MakeChunk(tag, ChunkBytes(content.begin(), content.end()));
}

ChunkBytes BuildCataloguePayload(const std::vector<CataloguePart>& parts,
                                 const std::vector<uint32_t>& forbidden_builds) {
  ChunkBytes payload;
  if (!forbidden_builds.empty()) {
    ChunkBytes list;
    for (uint32_t build : forbidden_builds) Append(list, U32Bytes(build));
    Append(payload, MakeChunk("FORB", list));
  }
  for (const CataloguePart& part : parts) {
    ChunkBytes content;
    Append(content, MakeChunk("NAME", part.name));
    Append(content, MakeChunk("TYPE", part.type));
    Append(content, MakeChunk("FSIG", ChunkBytes(part.signature, part.signature + 40)));
    Append(content, MakeChunk("FTIM", U32Bytes(part.time)));
    Append(content, MakeChunk("FLEN", U32Bytes(part.file_length)));
    Append(content, MakeChunk("VERS", U32Bytes(part.version)));
    Append(payload, MakeChunk("PART", content));
  }
  return payload;
}

ChunkBytes BuildPartInfoPayload(const std::vector<PackageDescription>& packages) {
  ChunkBytes payload;
  for (const PackageDescription& package : packages) {
    ChunkBytes content;
    Append(content, MakeChunk("NAME", package.name));
    Append(content, MakeChunk("SIGF", ChunkBytes(package.signature, package.signature + 40)));
    ChunkBytes versions;
    for (const auto& [version, size] : package.versions) {
      Append(versions, U32Bytes(version));
      Append(versions, U32Bytes(size));
    }
    Append(content, MakeChunk("VERS", versions));
    Append(payload, MakeChunk("PKG2", content));
  }
  return payload;
}

}  // namespace vrq
