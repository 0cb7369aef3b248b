// Package files built byte by byte in tests, with zlib's one-call compress2 (what the publisher's
// packages hold), so that our readers are checked against bytes our own writer did not make.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "packages/vpu_package.h"

namespace vrq {
namespace test {

inline std::string U32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

inline std::string Compress2(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                      reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// A full package stating `stated` as its payload length (no signature).
inline std::string FullPackageBytes(const std::string& payload, uint32_t stated) {
  const std::string stream = Compress2(payload);
  return std::string(kFullPackageMagic, kPackageMagicLength) + U32(stated) + U32(stream.size()) + stream;
}
inline std::string FullPackageBytes(const std::string& payload) {
  return FullPackageBytes(payload, static_cast<uint32_t>(payload.size()));
}

// A differential package: the lengths, the 40-byte signature field, the instructions.
inline std::string DiffPackageBytes(uint32_t old_length, uint32_t new_length, const std::string& signature,
                                    const std::string& instructions) {
  const std::string stream = Compress2(instructions);
  return std::string(kDiffPackageMagic, kPackageMagicLength) + U32(old_length) + U32(new_length) + signature +
         U32(instructions.size()) + U32(stream.size()) + stream;
}

inline std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace test
}  // namespace vrq
