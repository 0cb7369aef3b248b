// One hand-written file per package and signature format, taken byte by byte from the format
// tables and read by the engine's readers. Nothing here is made by the publisher's tool, so a
// misreading that writer and reader share cannot pass. Integers in packages are little-endian;
// the zlib streams are written by hand as one stored block (RFC 1950/1951). Every Adler-32,
// CRC-32, MD5, deflated block and DSA value below was computed outside the project's code.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_stream.h"
#include "config/setup_log.h"
#include "packages/buffer_transform.h"
#include "packages/catalogue.h"
#include "packages/difference.h"
#include "packages/package_store.h"
#include "packages/package_table.h"
#include "packages/vpu_package.h"
#include "signature/file_signature.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using Bytes = std::vector<uint8_t>;

template <size_t N>
Bytes Of(const uint8_t (&bytes)[N]) {
  return Bytes(bytes, bytes + N);
}
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
// `bytes` with the byte at `at` replaced.
Bytes With(Bytes bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}
// `bytes` with `value` written over it from `at` on.
template <size_t N>
Bytes With(Bytes bytes, size_t at, const uint8_t (&value)[N]) {
  for (size_t i = 0; i < N; ++i) bytes.at(at + i) = value[i];
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Full package around the 28-byte payload "Ravix! full package payload."
const uint8_t kFullPackage[] = {
    // magic "VRQsetupFPkgFile"
    0x56, 0x52, 0x51, 0x73, 0x65, 0x74, 0x75, 0x70, 0x46, 0x50, 0x6B, 0x67, 0x46, 0x69, 0x6C, 0x65,
    0x1C, 0x00, 0x00, 0x00,  // u32 payload length 28
    0x27, 0x00, 0x00, 0x00,  // u32 stream length 39
    0x78, 0x01,              // zlib CMF (deflate, 32K window) and FLG; 0x7801 is a multiple of 31
    0x01,                    // stored block, BFINAL = 1, BTYPE = 00
    0x1C, 0x00, 0xE3, 0xFF,  // LEN 28, NLEN = ~LEN
    // the payload "Ravix! full package payload."
    0x52, 0x61, 0x76, 0x69, 0x78, 0x21, 0x20, 0x66, 0x75, 0x6C, 0x6C, 0x20, 0x70, 0x61, 0x63, 0x6B,
    0x61, 0x67, 0x65, 0x20, 0x70, 0x61, 0x79, 0x6C, 0x6F, 0x61, 0x64, 0x2E,
    0x92, 0x42, 0x0A, 0x23,  // Adler-32 of the payload, big-endian
};
constexpr size_t kFullMagicKindAt = 8;      // the "F" of the magic
constexpr size_t kFullStatedLengthAt = 16;  // low byte of the payload length
constexpr size_t kFullNlenAt = 29;          // low byte of NLEN
constexpr size_t kFullAdlerLowAt = sizeof kFullPackage - 1;

class FormatFixture : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = folder_.File(name);
    test::WriteWholeFile(path, content);
    return path;
  }
  std::string Write(const std::string& name, const Bytes& bytes) { return Write(name, Text(bytes)); }
  bool Logged(const std::string& text) const {
    for (const LogEntry& e : log_.entries())
      if (e.text == text) return true;
    return false;
  }

  test::TempFolder folder_;
  SetupLog log_;
};

TEST_F(FormatFixture, FullPackageLoads) {
  std::vector<uint8_t> payload;
  ASSERT_TRUE(LoadFullPackage(Write("full.vpu", Of(kFullPackage)), &payload));
  EXPECT_EQ(Text(payload), "Ravix! full package payload.");

  // Bytes after the stream (a stored package's trailer) are not looked at.
  Bytes trailed = Of(kFullPackage);
  trailed.insert(trailed.end(), 48, 0xEE);
  payload.clear();
  ASSERT_TRUE(LoadFullPackage(Write("trailed.vpu", trailed), &payload));
  EXPECT_EQ(Text(payload), "Ravix! full package payload.");

  // A stated length above what the stream inflates to loads with the inflated length.
  payload.clear();
  ASSERT_TRUE(LoadFullPackage(Write("longer.vpu", With(Of(kFullPackage), kFullStatedLengthAt, 0x1D)),
                              &payload));
  EXPECT_EQ(payload.size(), 28u);

  DiffPackage diff;
  EXPECT_FALSE(LoadDiffPackage(Write("full.vpu", Of(kFullPackage)), &diff));
}

TEST_F(FormatFixture, FullPackageOneChangedByteIsRefused) {
  const struct { const char* what; size_t at; uint8_t value; } kChanges[] = {
      {"Adler-32", kFullAdlerLowAt, 0x24},
      {"magic names a differential package", kFullMagicKindAt, 'D'},
      {"payload length one short of the inflated length", kFullStatedLengthAt, 0x1B},
      {"NLEN not the complement of LEN", kFullNlenAt, 0xE4},
  };
  for (const auto& c : kChanges) {
    std::vector<uint8_t> payload;
    EXPECT_FALSE(LoadFullPackage(Write("changed.vpu", With(Of(kFullPackage), c.at, c.value)), &payload))
        << c.what;
    EXPECT_TRUE(payload.empty()) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// The old payload the differential package applies to (20 bytes).
const char kOldPayload[] = "0123456789ABCDEFGHIJ";

// Differential package turning kOldPayload into the 44-byte
// "literal bytes of the new payload" "234" "12" "3456" "HIJ".
const uint8_t kDiffPackage[] = {
    // magic "VRQsetupDPkgFile"
    0x56, 0x52, 0x51, 0x73, 0x65, 0x74, 0x75, 0x70, 0x44, 0x50, 0x6B, 0x67, 0x46, 0x69, 0x6C, 0x65,
    0x14, 0x00, 0x00, 0x00,  // u32 m_dwOldLen 20
    0x2C, 0x00, 0x00, 0x00,  // u32 m_dwNewLen 44
    // the rebuilt full package's signature field, 40 bytes (r then s): 01 .. 28
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20,
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
    0x2A, 0x00, 0x00, 0x00,  // u32 difference length 42
    0x35, 0x00, 0x00, 0x00,  // u32 stream length 53
    0x78, 0xDA,              // zlib CMF and FLG (level-9 flag); 0x78DA is a multiple of 31
    0x01,                    // stored block, BFINAL = 1, BTYPE = 00
    0x2A, 0x00, 0xD5, 0xFF,  // LEN 42, NLEN = ~LEN
    // The instructions; the old cursor starts at 0.
    0x80, 0x01,  // varint 128 in two bytes: L = 32, operation 0 (literal), 32 bytes follow:
    // "literal bytes of the new payload"
    0x6C, 0x69, 0x74, 0x65, 0x72, 0x61, 0x6C, 0x20, 0x62, 0x79, 0x74, 0x65, 0x73, 0x20, 0x6F, 0x66,
    0x20, 0x74, 0x68, 0x65, 0x20, 0x6E, 0x65, 0x77, 0x20, 0x70, 0x61, 0x79, 0x6C, 0x6F, 0x61, 0x64,
    0x0D, 0x02,  // 13: L = 3, operation 1 (forward), d = 2: cursor 2, copies "234", cursor 5
    0x0A, 0x04,  // 10: L = 2, operation 2 (backward), d = 4: cursor 1, copies "12", cursor 3
    0x13,        // 19: L = 4, operation 3 (at the cursor): copies "3456", cursor 7
    0x0D, 0x0A,  // 13: L = 3, operation 1, d = 10: cursor 17, copies "HIJ" up to the old end
    0x00,        // 0: end of the instructions
    0x3D, 0xB8, 0x0C, 0xC7,  // Adler-32 of the 42 instruction bytes, big-endian
};
constexpr size_t kDiffInstructionsAt = 79;
constexpr size_t kDiffInstructionsLength = 42;
constexpr size_t kDiffBackwardDistanceAt = kDiffInstructionsAt + 37;  // the 0x04
constexpr size_t kDiffAdlerLowAt = sizeof kDiffPackage - 1;
const char kNewPayload[] = "literal bytes of the new payload234123456HIJ";

struct DiffRun {
  bool ok = false;
  std::string output;
  std::vector<std::pair<int, uint32_t>> progress;
};
DiffRun ApplyInstructions(const Bytes& instructions, const std::string& old_payload) {
  DiffRun run;
  std::string output(44, '.');
  run.ok = PerformDiff(reinterpret_cast<const uint8_t*>(old_payload.data()), old_payload.size(),
                       reinterpret_cast<uint8_t*>(&output[0]), output.size(), instructions.data(),
                       instructions.size(),
                       [&run](int code, uint32_t value) { run.progress.emplace_back(code, value); });
  run.output = output;
  return run;
}

TEST_F(FormatFixture, DifferentialPackageLoadsAndApplies) {
  DiffPackage diff;
  ASSERT_TRUE(LoadDiffPackage(Write("d.vpu", Of(kDiffPackage)), &diff));
  EXPECT_EQ(diff.old_length, 20u);
  EXPECT_EQ(diff.new_length, 44u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(diff.signature[i], i + 1) << "signature byte " << i;
  const Bytes instructions(kDiffPackage + kDiffInstructionsAt,
                           kDiffPackage + kDiffInstructionsAt + kDiffInstructionsLength);
  EXPECT_EQ(diff.difference, instructions);

  const DiffRun run = ApplyInstructions(diff.difference, kOldPayload);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.output, kNewPayload);
  // Positions after each header: the two-byte varint, the literal, and each distance varint.
  EXPECT_EQ(run.progress, (std::vector<std::pair<int, uint32_t>>{
                              {0, 42}, {1, 2}, {1, 35}, {1, 37}, {1, 39}, {1, 40}, {1, 42}, {2, 0}}));

  std::vector<uint8_t> payload;
  EXPECT_FALSE(LoadFullPackage(Write("d.vpu", Of(kDiffPackage)), &payload));
}

TEST_F(FormatFixture, DifferentialPackageOneChangedByteIsRefused) {
  DiffPackage diff;
  EXPECT_FALSE(LoadDiffPackage(Write("d.vpu", With(Of(kDiffPackage), kDiffAdlerLowAt, 0xC8)), &diff));

  const Bytes instructions(kDiffPackage + kDiffInstructionsAt,
                           kDiffPackage + kDiffInstructionsAt + kDiffInstructionsLength);
  // Backward by 6 from cursor 5 leaves the old payload's start.
  Bytes too_far_back = With(instructions, kDiffBackwardDistanceAt - kDiffInstructionsAt, 0x06);
  EXPECT_FALSE(ApplyInstructions(too_far_back, kOldPayload).ok);
  // Without the 0 header the instructions run out.
  EXPECT_FALSE(ApplyInstructions(Bytes(instructions.begin(), instructions.end() - 1), kOldPayload).ok);
  // The last copy needs the old payload's last byte.
  EXPECT_FALSE(ApplyInstructions(instructions, std::string(kOldPayload, 19)).ok);
}

// ---------------------------------------------------------------------------------------------
// Buffer-transformation script whose 28 output bytes are "Ravix", the level-9 zlib stream of
// "virus virus virus virus virus virus!", then " base".
const uint8_t kScript[] = {
    0x2E, 0x00, 0x00, 0x00,        // u32 source length S = 46
    0x52, 0x61, 0x76, 0x69, 0x78,  // source [0, 5): "Ravix"
    0x85, 0xC7, 0xC4, 0xD6, 0xC0,  // source [5, 10): " base" XORed with 0xA5
    // source [10, 46): "virus virus virus virus virus virus!"
    0x76, 0x69, 0x72, 0x75, 0x73, 0x20, 0x76, 0x69, 0x72, 0x75, 0x73, 0x20, 0x76, 0x69, 0x72, 0x75,
    0x73, 0x20, 0x76, 0x69, 0x72, 0x75, 0x73, 0x20, 0x76, 0x69, 0x72, 0x75, 0x73, 0x20, 0x76, 0x69,
    0x72, 0x75, 0x73, 0x21,
    0x1C, 0x00, 0x00, 0x00,  // u32 output length N = 28
    0x02, 0x0D,              // code 2 (XOR copy), 13 argument bytes:
    0x00, 0x00, 0x00, 0x00,  //   source offset 0
    0x05, 0x00, 0x00, 0x00,  //   count 5
    0x00, 0x00, 0x00, 0x00,  //   output offset 0
    0x00,                    //   mask 0: a plain copy
    0x01, 0x10,              // code 1 (deflate), 16 argument bytes:
    0x0A, 0x00, 0x00, 0x00,  //   source offset 10
    0x24, 0x00, 0x00, 0x00,  //   source count 36
    0x05, 0x00, 0x00, 0x00,  //   output offset 5
    0x12, 0x00, 0x00, 0x00,  //   output capacity 18, the deflated size
    0x02, 0x0D,              // code 2 (XOR copy), 13 argument bytes:
    0x05, 0x00, 0x00, 0x00,  //   source offset 5
    0x05, 0x00, 0x00, 0x00,  //   count 5
    0x17, 0x00, 0x00, 0x00,  //   output offset 23
    0xA5,                    //   mask 0xA5
    0x00, 0x00,              // terminator: code 0 and one byte that is not interpreted
    0x88, 0xD3, 0x18, 0xD4,  // u32 CRC-32 of the 28 output bytes (0xD418D388)
};
constexpr size_t kScriptCapacityAt = 83;  // low byte of the deflate capacity
constexpr size_t kScriptTerminatorByteAt = sizeof kScript - 5;
constexpr size_t kScriptCrcLowAt = sizeof kScript - 4;

// What the script must produce.
const uint8_t kScriptOutput[] = {
    0x52, 0x61, 0x76, 0x69, 0x78,  // "Ravix"
    // zlib compress2 level 9 of "virus virus virus virus virus virus!"
    0x78, 0xDA, 0x2B, 0xCB, 0x2C, 0x2A, 0x2D, 0x56, 0x28, 0xC3, 0x47, 0x2A, 0x02, 0x00, 0x09, 0x72,
    0x0E, 0x18,
    0x20, 0x62, 0x61, 0x73, 0x65,  // " base"
};

TEST_F(FormatFixture, BufferTransformationScript) {
  Bytes output;
  ASSERT_TRUE(PerformBufferTransformations(kScript, sizeof kScript, &output));
  EXPECT_EQ(output, Of(kScriptOutput));

  const Bytes other_terminator = With(Of(kScript), kScriptTerminatorByteAt, 0x7E);
  EXPECT_TRUE(PerformBufferTransformations(other_terminator.data(), other_terminator.size(), &output));

  const struct { const char* what; size_t at; uint8_t value; } kChanges[] = {
      {"CRC-32", kScriptCrcLowAt, 0x89},
      {"capacity one byte short of the deflated size", kScriptCapacityAt, 0x11},
  };
  for (const auto& c : kChanges) {
    const Bytes script = With(Of(kScript), c.at, c.value);
    EXPECT_FALSE(PerformBufferTransformations(script.data(), script.size(), &output)) << c.what;
    EXPECT_TRUE(output.empty()) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Part-information package part-prg_rx_pro-230.vpu: two package descriptions, an unknown chunk
// between them, and a description of a package the table does not know.
const uint8_t kPartInfoPackage[] = {
    // magic "VRQsetupFPkgFile"
    0x56, 0x52, 0x51, 0x73, 0x65, 0x74, 0x75, 0x70, 0x46, 0x50, 0x6B, 0x67, 0x46, 0x69, 0x6C, 0x65,
    0xF9, 0x00, 0x00, 0x00,  // u32 payload length 249
    0x04, 0x01, 0x00, 0x00,  // u32 stream length 260
    0x78, 0x01,              // zlib CMF and FLG
    0x01,                    // stored block, BFINAL = 1, BTYPE = 00
    0xF9, 0x00, 0x06, 0xFF,  // LEN 249, NLEN = ~LEN
    // payload [0, 99): chunk "PKG2", 91 content bytes
    0x50, 0x4B, 0x47, 0x32, 0x5B, 0x00, 0x00, 0x00,
    //   "NAME", 11: "rx_pro_core"
    0x4E, 0x41, 0x4D, 0x45, 0x0B, 0x00, 0x00, 0x00,
    0x72, 0x78, 0x5F, 0x70, 0x72, 0x6F, 0x5F, 0x63, 0x6F, 0x72, 0x65,
    //   "SIGF", 40: 40 .. 67
    0x53, 0x49, 0x47, 0x46, 0x28, 0x00, 0x00, 0x00,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,
    //   "VERS", 16: (0x1f4, 1000) the current version and its full size, (0x1f2, 100) an older one
    0x56, 0x45, 0x52, 0x53, 0x10, 0x00, 0x00, 0x00,
    0xF4, 0x01, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0xF2, 0x01, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00,
    // payload [99, 109): chunk "XTRA", 2 bytes "??", unknown and skipped
    0x58, 0x54, 0x52, 0x41, 0x02, 0x00, 0x00, 0x00, 0x3F, 0x3F,
    // payload [109, 206): chunk "PACK", 89 content bytes
    0x50, 0x41, 0x43, 0x4B, 0x59, 0x00, 0x00, 0x00,
    //   "NAME", 6: "WINSYS" (names compare without regard to case)
    0x4E, 0x41, 0x4D, 0x45, 0x06, 0x00, 0x00, 0x00, 0x57, 0x49, 0x4E, 0x53, 0x59, 0x53,
    //   "NOTE", 3: "abc", unknown and skipped
    0x4E, 0x4F, 0x54, 0x45, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63,
    //   "SIGF", 40: C0 .. E7
    0x53, 0x49, 0x47, 0x46, 0x28, 0x00, 0x00, 0x00,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    //   "VERS", 8: (1, 512)
    0x56, 0x45, 0x52, 0x53, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
    // payload [206, 249): chunk "PKG2", 35 content bytes
    0x50, 0x4B, 0x47, 0x32, 0x23, 0x00, 0x00, 0x00,
    //   "NAME", 11: "no_such_pkg", not in the package table
    0x4E, 0x41, 0x4D, 0x45, 0x0B, 0x00, 0x00, 0x00,
    0x6E, 0x6F, 0x5F, 0x73, 0x75, 0x63, 0x68, 0x5F, 0x70, 0x6B, 0x67,
    //   "VERS", 8: (1, 1)
    0x56, 0x45, 0x52, 0x53, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0xA7, 0x34, 0x4E, 0xB1,  // Adler-32 of the 249 payload bytes, big-endian
};
constexpr size_t kPartInfoAdlerLowAt = sizeof kPartInfoPackage - 1;

// The content of one "PKG2" chunk whose "VERS" is 12 bytes long: not whole pairs.
const uint8_t kTwelveByteVersions[] = {
    0x4E, 0x41, 0x4D, 0x45, 0x06, 0x00, 0x00, 0x00,  // "NAME", 6
    0x77, 0x69, 0x6E, 0x73, 0x79, 0x73,              // "winsys"
    0x56, 0x45, 0x52, 0x53, 0x0C, 0x00, 0x00, 0x00,  // "VERS", 12
    0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
};

TEST_F(FormatFixture, PartInformationPackage) {
  PackageStore store;
  store.package_directory = folder_.path();
  Catalogue catalogue(store, log_, folder_.path());
  store.parts[kPartProgram].SetInstalledFromSetting("prg_rx_pro-230");
  Write("part-prg_rx_pro-230.vpu", Of(kPartInfoPackage));
  ASSERT_EQ(catalogue.LoadPartInfo(store.parts[kPartProgram]), 0u);

  const int core = FindPackage("rx_pro_core");
  const int winsys = FindPackage("winsys");
  ASSERT_EQ(core, 2);
  ASSERT_EQ(winsys, 40);
  const PkgInfo* info = store.package_infos[core].get();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->package, core);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(info->signature[i], 0x40 + i) << "rx_pro_core SIGF " << i;
  ASSERT_EQ(info->versions.size(), 2u);
  EXPECT_EQ(info->versions[0].version, 0x1f4u);
  EXPECT_EQ(info->versions[0].size, 1000u);
  EXPECT_EQ(info->versions[1].version, 0x1f2u);
  EXPECT_EQ(info->versions[1].size, 100u);
  EXPECT_TRUE(Logged("Loaded pkg info 'rx_pro_core', containing 2 subversions"));

  info = store.package_infos[winsys].get();
  ASSERT_NE(info, nullptr);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(info->signature[i], 0xC0 + i) << "winsys SIGF " << i;
  ASSERT_EQ(info->versions.size(), 1u);
  EXPECT_EQ(info->versions[0].version, 1u);
  EXPECT_EQ(info->versions[0].size, 512u);

  int described = 0;
  for (const auto& i : store.package_infos) described += i != nullptr;
  EXPECT_EQ(described, 2);  // the unknown package is skipped

  // A 12-byte version list is refused, and the earlier description stays.
  MemoryStream content(kTwelveByteVersions, sizeof kTwelveByteVersions);
  EXPECT_EQ(catalogue.LoadPkgInfo(content, sizeof kTwelveByteVersions), 0x20000011u);
  EXPECT_EQ(store.package_infos[winsys]->versions[0].size, 512u);

  // One changed Adler-32 byte: the package does not load.
  Write("part-prg_rx_pro-230.vpu", With(Of(kPartInfoPackage), kPartInfoAdlerLowAt, 0xB2));
  EXPECT_EQ(catalogue.LoadPartInfo(store.parts[kPartProgram]), 0x20000011u);
  EXPECT_TRUE(Logged("ERROR: Unable to load 'part-prg_rx_pro-230.vpu'"));
}

// ---------------------------------------------------------------------------------------------
// Product catalogue prod-rx_pro.vpu, signed with the binary trailer. The signature values were
// computed outside the project's code with the demo key.
const uint8_t kCatalogue[] = {
    // magic "VRQsetupFPkgFile"
    0x56, 0x52, 0x51, 0x73, 0x65, 0x74, 0x75, 0x70, 0x46, 0x50, 0x6B, 0x67, 0x46, 0x69, 0x6C, 0x65,
    0xB7, 0x00, 0x00, 0x00,  // u32 payload length 183
    0xC2, 0x00, 0x00, 0x00,  // u32 stream length 194
    0x78, 0xDA,              // zlib CMF and FLG
    0x01,                    // stored block, BFINAL = 1, BTYPE = 00
    0xB7, 0x00, 0x48, 0xFF,  // LEN 183, NLEN = ~LEN
    // payload [0, 16): chunk "FORB", 8: builds 548 and 549
    0x46, 0x4F, 0x52, 0x42, 0x08, 0x00, 0x00, 0x00, 0x24, 0x02, 0x00, 0x00, 0x25, 0x02, 0x00, 0x00,
    // payload [16, 141): chunk "PART", 117 content bytes
    0x50, 0x41, 0x52, 0x54, 0x75, 0x00, 0x00, 0x00,
    //   "NAME", 10: "prg_rx_pro"
    0x4E, 0x41, 0x4D, 0x45, 0x0A, 0x00, 0x00, 0x00,
    0x70, 0x72, 0x67, 0x5F, 0x72, 0x78, 0x5F, 0x70, 0x72, 0x6F,
    //   "TYPE", 7: "program"
    0x54, 0x59, 0x50, 0x45, 0x07, 0x00, 0x00, 0x00, 0x70, 0x72, 0x6F, 0x67, 0x72, 0x61, 0x6D,
    //   "FSIG", 40: 80 .. A7
    0x46, 0x53, 0x49, 0x47, 0x28, 0x00, 0x00, 0x00,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    //   "FTIM", 4: 1700000000
    0x46, 0x54, 0x49, 0x4D, 0x04, 0x00, 0x00, 0x00, 0x00, 0xF1, 0x53, 0x65,
    //   "FLEN", 4: 1234
    0x46, 0x4C, 0x45, 0x4E, 0x04, 0x00, 0x00, 0x00, 0xD2, 0x04, 0x00, 0x00,
    //   "VERS", 4: 0x230
    0x56, 0x45, 0x52, 0x53, 0x04, 0x00, 0x00, 0x00, 0x30, 0x02, 0x00, 0x00,
    // payload [141, 183): chunk "PART", 34 content bytes, of the type that has no record
    0x50, 0x41, 0x52, 0x54, 0x22, 0x00, 0x00, 0x00,
    //   "TYPE", 3: "npd"
    0x54, 0x59, 0x50, 0x45, 0x03, 0x00, 0x00, 0x00, 0x6E, 0x70, 0x64,
    //   "NAME", 3: "npd"
    0x4E, 0x41, 0x4D, 0x45, 0x03, 0x00, 0x00, 0x00, 0x6E, 0x70, 0x64,
    //   "VERS", 4: 7
    0x56, 0x45, 0x52, 0x53, 0x04, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
    0x35, 0xDE, 0x33, 0x19,  // Adler-32 of the 183 payload bytes, big-endian
    // trailer: DSA r over the MD5 of the 218 bytes above (fc266e33591c183cf8470fbe0e9754c0)
    0x40, 0xBF, 0xE2, 0x84, 0x7F, 0x91, 0x40, 0x63, 0xAC, 0xF5, 0x05, 0x1C, 0x2A, 0x7C, 0xDF, 0x59,
    0x04, 0x0C, 0x5A, 0x8A,
    //   DSA s
    0x7B, 0xFF, 0x0B, 0x92, 0x10, 0x01, 0xEC, 0xC1, 0xB2, 0x24, 0xB4, 0x6A, 0xB9, 0xC3, 0x9A, 0xF3,
    0xF6, 0x7C, 0x65, 0xBC,
    //   marker "VRQSignd"
    0x56, 0x52, 0x51, 0x53, 0x69, 0x67, 0x6E, 0x64,
};
constexpr size_t kCatalogueSignedLength = 218;
constexpr size_t kCatalogueForbiddenLowAt = 43;  // low byte of the FORB entry 549
constexpr size_t kCatalogueFlenLowAt = 156;      // low byte of the FLEN value
constexpr size_t kCatalogueAdlerAt = kCatalogueSignedLength - 4;

// The same catalogue with the FORB entry 549 changed to 550: its Adler-32 and its signature.
const uint8_t kForbidden550Adler[] = {0x36, 0x89, 0x33, 0x1A};
const uint8_t kForbidden550Signature[] = {
    // r over the MD5 070f5f61ce19dd8acd8d9a0974a06616
    0x77, 0x69, 0x4A, 0xA8, 0xF2, 0xB7, 0x90, 0xF5, 0x56, 0x7E, 0x08, 0x86, 0xD6, 0xBE, 0x8A, 0xC3,
    0x51, 0xCF, 0xE1, 0x4B,
    // s
    0x08, 0x99, 0x26, 0x1B, 0x83, 0xD6, 0xBC, 0xC5, 0x70, 0x01, 0xA4, 0x74, 0x40, 0x76, 0xF6, 0xAF,
    0x24, 0xD4, 0x94, 0xE6,
};

TEST_F(FormatFixture, ProductCatalogue) {
  ASSERT_EQ(sizeof kCatalogue, kCatalogueSignedLength + 48);
  ASSERT_EQ(kCatalogue[kCatalogueForbiddenLowAt], 0x25);
  ASSERT_EQ(kCatalogue[kCatalogueFlenLowAt], 0xD2);

  const std::string path = Write("prod-rx_pro.vpu", Of(kCatalogue));
  FileSignature signature;
  ASSERT_TRUE(ReadFileSignature(path, &signature));
  EXPECT_EQ(signature.kind, kSignatureTrailer);
  EXPECT_EQ(signature.signed_length, kCatalogueSignedLength);
  EXPECT_EQ(std::memcmp(signature.field, kCatalogue + kCatalogueSignedLength, 40), 0);

  PackageStore store;
  store.package_directory = folder_.path();
  Catalogue catalogue(store, log_, folder_.path());
  ASSERT_EQ(catalogue.LoadProductCatalogue(), 0u);
  EXPECT_TRUE(store.catalogue_loaded);
  EXPECT_TRUE(store.forbidden);
  const PartRecord& program = store.parts[kPartProgram];
  EXPECT_EQ(program.latest_name, "prg_rx_pro");
  EXPECT_EQ(program.latest_version, 0x230);
  EXPECT_EQ(program.latest_time, 1700000000u);
  EXPECT_EQ(program.latest_length, 1234u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(program.latest_signature[i], 0x80 + i) << "FSIG " << i;
  EXPECT_TRUE(Logged("LatestPartInfo: program = prg_rx_pro-230"));
  for (int part : {kPartVps, kPartNews, kPartSetup})  // "npd" touches no record
    EXPECT_EQ(store.parts[part].latest_version, -1) << part;

  // FORB with 548 and 550 only: loaded, not forbidden.
  Bytes allowed = With(Of(kCatalogue), kCatalogueForbiddenLowAt, 0x26);
  allowed = With(allowed, kCatalogueAdlerAt, kForbidden550Adler);
  allowed = With(allowed, kCatalogueSignedLength, kForbidden550Signature);
  Write("prod-rx_pro.vpu", allowed);
  PackageStore allowed_store;
  allowed_store.package_directory = folder_.path();
  Catalogue allowed_catalogue(allowed_store, log_, folder_.path());
  ASSERT_EQ(allowed_catalogue.LoadProductCatalogue(), 0u);
  EXPECT_FALSE(allowed_store.forbidden);
  EXPECT_EQ(allowed_store.parts[kPartProgram].latest_version, 0x230);
}

TEST_F(FormatFixture, ProductCatalogueOneChangedByteIsRefused) {
  const struct { const char* what; size_t at; uint8_t value; } kChanges[] = {
      {"FLEN value under the signature", kCatalogueFlenLowAt, 0xD3},
      {"last byte of s", kCatalogueSignedLength + 39, 0xBD},
  };
  for (const auto& c : kChanges) {
    Write("prod-rx_pro.vpu", With(Of(kCatalogue), c.at, c.value));
    PackageStore store;
    store.package_directory = folder_.path();
    Catalogue catalogue(store, log_, folder_.path());
    EXPECT_EQ(catalogue.LoadProductCatalogue(), 0x20000011u) << c.what;
    EXPECT_FALSE(store.catalogue_loaded) << c.what;
    EXPECT_FALSE(store.forbidden) << c.what;
    EXPECT_EQ(store.parts[kPartProgram].latest_version, -1) << c.what;
  }
  EXPECT_TRUE(Logged("ERROR: Unable to load prod-rx_pro.vpu"));
}

// ---------------------------------------------------------------------------------------------
// Binary trailer after 28 bytes of binary content. The signature values were computed outside
// the project's code with the demo key.
const uint8_t kTrailerFile[] = {
    // content: "signed binary content" 00 01 02 FE FF CR LF
    0x73, 0x69, 0x67, 0x6E, 0x65, 0x64, 0x20, 0x62, 0x69, 0x6E, 0x61, 0x72, 0x79, 0x20, 0x63, 0x6F,
    0x6E, 0x74, 0x65, 0x6E, 0x74, 0x00, 0x01, 0x02, 0xFE, 0xFF, 0x0D, 0x0A,
    // r, big-endian, over the MD5 of the content (d7fd9e9a99410dba596282ac3ff4c7d7)
    0x63, 0xD0, 0xAF, 0xDD, 0xC7, 0xE4, 0x09, 0xFF, 0xDC, 0x8D, 0xA9, 0x56, 0x79, 0x2D, 0x13, 0x54,
    0x9D, 0x3C, 0x0D, 0x77,
    // s, big-endian
    0xC3, 0xD3, 0x0C, 0x06, 0x36, 0xD0, 0x8C, 0x34, 0xFB, 0x84, 0xC6, 0x77, 0xE9, 0x31, 0x56, 0x5C,
    0x71, 0x65, 0x48, 0x19,
    // marker "VRQSignd"
    0x56, 0x52, 0x51, 0x53, 0x69, 0x67, 0x6E, 0x64,
};
constexpr size_t kTrailerContentLength = 28;

TEST_F(FormatFixture, BinaryTrailer) {
  const std::string path = Write("signed.bin", Of(kTrailerFile));
  const uint8_t* field = kTrailerFile + kTrailerContentLength;
  FileSignature signature;
  ASSERT_TRUE(ReadFileSignature(path, &signature));
  EXPECT_EQ(signature.kind, kSignatureTrailer);
  EXPECT_EQ(signature.signed_length, kTrailerContentLength);
  EXPECT_EQ(std::memcmp(signature.field, field, 40), 0);

  EXPECT_TRUE(VerifyFileSignature(path, nullptr, 2, nullptr));
  EXPECT_TRUE(VerifyFileSignature(path, nullptr, 1, nullptr));
  EXPECT_TRUE(VerifyFileSignature(path, field, 2, nullptr));
  EXPECT_FALSE(VerifyFileSignature(path, nullptr, 3, nullptr));  // not a digest block
  uint8_t other[40];
  std::memcpy(other, field, 40);
  other[39] ^= 1;
  EXPECT_FALSE(VerifyFileSignature(path, other, 2, nullptr));

  const struct { const char* what; size_t at; uint8_t value; } kChanges[] = {
      {"a content byte", 21, 0x20},
      {"last byte of r", kTrailerContentLength + 19, 0x78},
      {"last byte of s", kTrailerContentLength + 39, 0x18},
      {"the marker's last letter", sizeof kTrailerFile - 1, 'D'},
  };
  for (const auto& c : kChanges)
    EXPECT_FALSE(VerifyFileSignature(Write("changed.bin", With(Of(kTrailerFile), c.at, c.value)),
                                     nullptr, 2, nullptr))
        << c.what;
}

// Text signature block after a text whose printable bytes are
// "[servers]main1=http://updates.example/rxmirror=yes" (MD5 51f9725a881157178ee31c1095634727).
const char kSignedText[] = "[servers]\r\nmain1=http://updates.example/rx\r\n\tmirror=yes\r\n";
const std::string kTextSignatureBlock = std::string("VRQSignA") +  // opening marker
    // r, 40 upper-case digits (the signature values were computed outside the project's code
    // with the demo key)
    "7327EE227EDF22F01CB4BA7EADFDFA50C3FDABA1"
    // s, 40 lower-case digits: either case is read
    "26c32503ae311e8b6911cf1245500be41393f4ef"
    "VRQSignA";  // closing marker
const uint8_t kTextSignatureField[] = {
    0x73, 0x27, 0xEE, 0x22, 0x7E, 0xDF, 0x22, 0xF0, 0x1C, 0xB4, 0xBA, 0x7E, 0xAD, 0xFD, 0xFA, 0x50,
    0xC3, 0xFD, 0xAB, 0xA1,  // r
    0x26, 0xC3, 0x25, 0x03, 0xAE, 0x31, 0x1E, 0x8B, 0x69, 0x11, 0xCF, 0x12, 0x45, 0x50, 0x0B, 0xE4,
    0x13, 0x93, 0xF4, 0xEF,  // s
};

TEST_F(FormatFixture, TextSignatureBlock) {
  ASSERT_EQ(kTextSignatureBlock.size(), 96u);
  const std::string text = kSignedText;
  const std::string path = Write("servers.def", text + kTextSignatureBlock + "\r\n");
  FileSignature signature;
  ASSERT_TRUE(ReadFileSignature(path, &signature));
  EXPECT_EQ(signature.kind, kSignatureText);
  EXPECT_EQ(signature.signed_length, text.size());
  EXPECT_EQ(std::memcmp(signature.field, kTextSignatureField, 40), 0);
  EXPECT_TRUE(VerifyFileSignature(path, nullptr, 2, nullptr));
  EXPECT_TRUE(VerifyFileSignature(path, kTextSignatureField, 2, nullptr));
  EXPECT_FALSE(VerifyFileSignature(path, nullptr, 3, nullptr));

  // Only bytes 0x20..0x7F are digested: LF line ends and no tab verify the same.
  const std::string lf = "[servers]\nmain1=http://updates.example/rx\nmirror=yes\n";
  EXPECT_TRUE(VerifyFileSignature(Write("lf.def", lf + kTextSignatureBlock), nullptr, 2, nullptr));
  const std::string changed = "[servers]\r\nmain2=http://updates.example/rx\r\n\tmirror=yes\r\n";
  EXPECT_FALSE(VerifyFileSignature(Write("changed.def", changed + kTextSignatureBlock + "\r\n"),
                                   nullptr, 2, nullptr));
}

// Text digest block after a list with ";" comments. Its digest is the MD5 of the line-filtered
// bytes "addfiles]file1=a.dllfile2=b.dll": the first byte of the content and every line that
// starts with ";" are left out, and so are the line ends.
const char kDigestedText[] =
    "[addfiles]\r\n"
    "; comment line\r\n"
    "file1=a.dll\r\n"
    "\r\n"
    ";second comment\r\n"
    "file2=b.dll\r\n";
const std::string kDigestBlock = std::string("VRQ_MD5a") +  // opening marker
    "6aa503516935f0db42372fc43195cfec"                      // the MD5, 32 digits
    "VRQ_MD5a";                                             // closing marker
const uint8_t kDigest[] = {0x6A, 0xA5, 0x03, 0x51, 0x69, 0x35, 0xF0, 0xDB,
                           0x42, 0x37, 0x2F, 0xC4, 0x31, 0x95, 0xCF, 0xEC};

TEST_F(FormatFixture, TextDigestBlockWithCommentPrefix) {
  ASSERT_EQ(kDigestBlock.size(), 48u);
  const std::string text = kDigestedText;
  const std::string path = Write("addfiles.def", text + kDigestBlock + "\r\n");
  FileSignature signature;
  ASSERT_TRUE(ReadFileSignature(path, &signature));
  EXPECT_EQ(signature.kind, kSignatureDigest);
  EXPECT_EQ(signature.signed_length, text.size());
  EXPECT_EQ(std::memcmp(signature.field, kDigest, 16), 0);

  EXPECT_TRUE(VerifyFileSignature(path, nullptr, 3, ";"));
  EXPECT_TRUE(VerifyFileSignature(path, kDigest, 3, ";"));
  EXPECT_TRUE(VerifyFileSignature(path, nullptr, 1, ";"));
  EXPECT_FALSE(VerifyFileSignature(path, nullptr, 3, nullptr));  // the printable digest differs
  EXPECT_FALSE(VerifyFileSignature(path, nullptr, 2, ";"));      // not a DSA kind
  uint8_t other[16];
  std::memcpy(other, kDigest, 16);
  other[15] ^= 1;
  EXPECT_FALSE(VerifyFileSignature(path, other, 3, ";"));

  auto replaced = [&text](const std::string& from, const std::string& to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed + kDigestBlock + "\r\n";
  };
  const struct { const char* what; std::string file; bool accepted; } kVariants[] = {
      {"a changed comment", replaced("comment line", "other remark"), true},
      {"a changed first byte", replaced("[addfiles]", "(addfiles]"), true},
      {"a changed kept line", replaced("a.dll", "c.dll"), false},
  };
  for (const auto& v : kVariants)
    EXPECT_EQ(VerifyFileSignature(Write("variant.def", v.file), nullptr, 3, ";"), v.accepted) << v.what;
}

}  // namespace
}  // namespace vrq
