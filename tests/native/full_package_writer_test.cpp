#include "packages/full_package_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

#include "packages/vpu_package.h"
#include "tests/native/package_bytes.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::FullPackageBytes;
using test::PathExists;
using test::ReadWholeFile;
using test::TempFolder;

std::string RandomText(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Records with repeats near and far, and runs: matches of every length and distance.
std::string CompressibleText(size_t n) {
  std::string s;
  std::mt19937 rng(5);
  while (s.size() < n) {
    s += "entry " + std::to_string(rng() % 5000) + " size " + std::to_string(rng() % 70000) + "\n";
    if (rng() % 50 == 0) s.append(rng() % 600, 'z');
  }
  s.resize(n);
  return s;
}

// Writes `payload` through a writer in pieces of `piece` bytes (0: all at once).
bool WriteInPieces(const std::string& path, const std::string& payload, size_t piece) {
  FullPackageWriter writer;
  if (!writer.Create(path, static_cast<uint32_t>(payload.size()))) return false;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(payload.data());
  if (piece == 0) piece = std::max<size_t>(1, payload.size());
  for (size_t at = 0; at < payload.size(); at += piece)
    if (!writer.Write(data + at, std::min(piece, payload.size() - at))) return false;
  return writer.Finish();
}

// The stream must be compress2's at level 9, byte for byte, however the payload arrives: a
// rebuilt package carries the publisher's signature only if it is the publisher's file.
TEST(FullPackageWriter, StreamIsCompress2sWhateverThePieces) {
  TempFolder folder;
  const std::string path = folder.File("p.vpu");
  const struct { const char* name; std::string payload; } kPayloads[] = {
      {"empty", ""},
      {"one byte", "a"},
      {"small", "a short payload, a short payload, a short payload"},
      {"random, past 1 MiB", RandomText((1 << 20) + 300000, 3)},
      {"compressible, past 1 MiB", CompressibleText((3 << 19) + 77)},
  };
  const size_t kPieces[] = {1, 4095, 64 << 10, (1 << 20) + 1, 0};
  for (const auto& p : kPayloads) {
    const std::string expected = FullPackageBytes(p.payload);
    for (size_t piece : kPieces) {
      SCOPED_TRACE(std::string(p.name) + ", pieces of " + std::to_string(piece));
      ASSERT_TRUE(WriteInPieces(path, p.payload, piece));
      EXPECT_TRUE(ReadWholeFile(path) == expected);
    }
  }
}

// A writer that is not given exactly the stated length, cannot write or is dropped unfinished
// leaves no file that could pass for a package.
TEST(FullPackageWriter, APackageNotWrittenWholeIsRemoved) {
  TempFolder folder;
  const std::string path = folder.File("p.vpu");
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const struct { const char* name; uint32_t stated; size_t written; bool finish; } kCases[] = {
      {"one byte short", 8, 7, true},
      {"nothing of eight", 8, 0, true},
      {"one byte beyond", 7, 8, true},
      {"dropped before finishing", 8, 8, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      FullPackageWriter writer;
      ASSERT_TRUE(writer.Create(path, c.stated));
      writer.Write(bytes, c.written);
      if (c.finish) {
        EXPECT_FALSE(writer.Finish());
      }
    }
    EXPECT_FALSE(PathExists(path));
  }
  // Every piece after one too many fails too.
  FullPackageWriter writer;
  ASSERT_TRUE(writer.Create(path, 4));
  EXPECT_TRUE(writer.Write(bytes, 3));
  EXPECT_FALSE(writer.Write(bytes, 2));
  EXPECT_FALSE(writer.Write(bytes, 1));
  EXPECT_FALSE(writer.Finish());
  EXPECT_FALSE(PathExists(path));

  FullPackageWriter nowhere;
  EXPECT_FALSE(nowhere.Create(folder.File("missing/p.vpu"), 1));
  EXPECT_FALSE(nowhere.Write(bytes, 1));
  EXPECT_FALSE(nowhere.Finish());

  FullPackageWriter exact;
  ASSERT_TRUE(exact.Create(path, 8));
  ASSERT_TRUE(exact.Write(bytes, 8));
  ASSERT_TRUE(exact.Finish());
  std::vector<uint8_t> loaded;
  ASSERT_TRUE(LoadFullPackage(path, &loaded));
  EXPECT_EQ(loaded, std::vector<uint8_t>(bytes, bytes + 8));
}

}  // namespace
}  // namespace vrq
