// VPU package files: a full package holds one package version's payload in one zlib stream; a
// differential package holds the instructions that turn an older payload into a newer one and
// the signature the rebuilt full package must carry.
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
// stream does not inflate to at most the stated length. On success `payload` holds exactly the
// bytes inflation produced. Bytes after the stream are never looked at.
bool LoadFullPackage(const std::string& path, std::vector<uint8_t>* payload);
bool LoadFullPackage(ByteStream& stream, std::vector<uint8_t>* payload);
// Takes the next block of a payload as it inflates; false stops the inflation.
using PayloadSink = std::function<bool(const uint8_t* data, size_t length)>;

// Inflates a full package under the same checks as LoadFullPackage, handing the payload to
// `sink` in blocks of at most 1 MiB instead of keeping it: memory stays the same whatever the
// package's size. False when the package does not load or the sink refuses a block.
bool StreamFullPackage(ByteStream& stream, const PayloadSink& sink);
bool StreamFullPackage(const std::string& path, const PayloadSink& sink);

bool LoadDiffPackage(const std::string& path, DiffPackage* package);
bool LoadDiffPackage(ByteStream& stream, DiffPackage* package);

// Writes magic, lengths and the level-9 stream; no signature (the caller appends it). A failed
// compression removes the file.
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

// Loads a full package and writes its payload to `destination`; the MD5 of the bytes written
// goes to `digest` when given. 0, or 0x20000011 with the reason in `failure` ("load", "create",
// or "write": the file could not be written whole and is removed).
uint32_t ExtractPayloadToFile(const std::string& package_path, const std::string& destination,
                              Md5Digest* digest, std::string* failure);

}  // namespace vrq
