// VPU package files: a full package holds one package version's payload in one zlib stream; a
// differential package holds the instructions that turn an older payload into a newer one and
// the signature the rebuilt full package must carry.
//
// Full package: 16-byte magic, u32 stated payload length, u32 length of the zlib stream, the
// stream (level 9, exactly what compress2(..., 9) makes), then the signature trailer the
// publisher appends. Differential package: magic, u32 old and new payload lengths, the new full
// package's 40-byte signature field, u32 instruction length, u32 stream length, the
// instructions' zlib stream (any settings), then its own trailer. All little-endian.
//
// Two ways to read and write them. Held: LoadFullPackage, LoadDiffPackage and SaveFullPackage
// take or give the whole payload in memory, for what is small or needed whole (catalogues,
// part information, the database script); they refuse stated lengths above kMaxHeldExpansion.
// Streamed: StreamFullPackage, ExtractPayloadToFile, PayloadMatchesFile, FullPackageWriter
// (full_package_writer.h) and the rebuild (package_rebuild.h) pass the payload through buffers
// of at most 1 MiB, so memory stays the same whatever the package's length, and only the
// format's 32-bit lengths bound it (kMaxStreamedExpansion).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "signature/md5.h"

namespace vrq {

constexpr char kFullPackageMagic[] = "VRQsetupFPkgFile";
constexpr char kDiffPackageMagic[] = "VRQsetupDPkgFile";
constexpr size_t kPackageMagicLength = 16;
constexpr size_t kSignatureFieldLength = 40;

struct DiffPackage {
  uint32_t old_length = 0;  // m_dwOldLen: payload length of the full package it applies to
  uint32_t new_length = 0;  // m_dwNewLen: payload length it produces
  uint8_t signature[kSignatureFieldLength] = {};
  std::vector<uint8_t> difference;
};

// Both return false for a file that cannot be opened, has the other kind's magic, or whose
// stream does not inflate to at most the stated length, and for a stated length above
// kMaxHeldExpansion. On success `payload` holds exactly the bytes inflation produced. Bytes
// after the stream are never looked at.
bool LoadFullPackage(const std::string& path, std::vector<uint8_t>* payload);
bool LoadFullPackage(ByteStream& stream, std::vector<uint8_t>* payload);
// Takes the next block of a payload as it inflates; false stops the inflation.
using PayloadSink = std::function<bool(const uint8_t* data, size_t length)>;

// Inflates a full package under the same checks as LoadFullPackage, handing the payload to
// `sink` in blocks of at most 1 MiB instead of keeping it: memory stays the same whatever the
// package's size, so the stated length is bound by kMaxStreamedExpansion only. False when the
// package does not load or the sink refuses a block; blocks handed over before the stream turns
// out broken are the caller's to throw away.
bool StreamFullPackage(ByteStream& stream, const PayloadSink& sink);
bool StreamFullPackage(const std::string& path, const PayloadSink& sink);

bool LoadDiffPackage(const std::string& path, DiffPackage* package);
bool LoadDiffPackage(ByteStream& stream, DiffPackage* package);

// The fields of a differential package before its instructions' zlib stream.
struct DiffPackageHeader {
  uint32_t old_length = 0;
  uint32_t new_length = 0;
  uint8_t signature[kSignatureFieldLength] = {};
  uint32_t difference_length = 0;  // the instructions' stated length
  uint32_t stream_length = 0;      // their zlib stream's
};

// Reads the header, leaving `stream` at the start of the instructions' zlib stream, for a
// reader that inflates them as it goes (InflatingReader) instead of loading them.
bool ReadDiffPackageHeader(ByteStream& stream, DiffPackageHeader* header);

// Writes magic, lengths and the level-9 stream through a FullPackageWriter; no signature (the
// caller appends it). A failed write removes the file.
bool SaveFullPackage(const std::string& path, const uint8_t* payload, size_t length);

// Writes a differential package: magic, the two payload lengths, the new full package's
// signature field, the difference's length and its level-9 stream (unsigned, like full ones).
bool SaveDiffPackage(const std::string& path, const DiffPackage& package);

// "name-version.vpu" and "name-version1-version2.vpu", hexadecimal, all lower case.
std::string FullPackageFileName(const std::string& name, uint32_t version);
std::string DiffPackageFileName(const std::string& name, uint32_t first, uint32_t second);

// MD5 of [start, end) of a file; an end below 1 counts from the end of the file (0: the whole
// file). Sixteen zero bytes when the file cannot be opened or the range does not fit.
Md5Digest DigestFileRange(const std::string& path, int64_t start, int64_t end);

// Whether the file at `path` holds exactly the payload of the full package at `package_path`,
// the package loading as LoadFullPackage would load it. Both are compared block by block as the
// payload inflates, so neither is ever held whole. False for a missing file or a package that
// does not load.
bool PayloadMatchesFile(const std::string& package_path, const std::string& path);

// Writes the payload of a full package to `destination`, streamed: the package is inflated once
// to check it loads (a package that does not leaves `destination` as it was), then again
// straight into the file. The MD5 of the bytes written goes to `digest` when given. 0, or
// 0x20000011 with the reason in `failure` ("load", "create", or "write": the file could not be
// written whole and is removed).
uint32_t ExtractPayloadToFile(const std::string& package_path, const std::string& destination,
                              Md5Digest* digest, std::string* failure);

}  // namespace vrq
