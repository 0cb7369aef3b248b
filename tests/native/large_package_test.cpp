// A package of 1 GiB, four times what a payload held in memory may be, rebuilt and unpacked in a
// child process whose address space may grow by only 64 MiB: memory must stay flat in the
// package's length. The payloads come from a generator (any byte from its offset), so that the
// test itself never holds one either.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "packages/difference.h"
#include "packages/full_package_writer.h"
#include "packages/package_limits.h"
#include "packages/package_rebuild.h"
#include "packages/vpu_package.h"
#include "publisher/dsa_sign.h"
#include "publisher/payload_files.h"
#include "signature/file_signature.h"
#include "signature/md5.h"
#include "tests/native/demo_key.h"
#include "tests/native/diff_instructions.h"
#include "tests/native/memory_limit.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

#ifndef _WIN32

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kOldLength = 1024 * kMiB;
constexpr size_t kBlock = kMiB;
constexpr uint64_t kHeadroom = 64 * kMiB;
// What the streamed work may add to the child's resident memory: its buffers are a few MiB.
constexpr uint64_t kMaxResidentGrowth = 32 * kMiB;

// The old payload: an 8 KiB random texture over and over, each 4 KiB page stamped with its
// number. Every page differs from all others, and level 9 still finds long matches at once.
class Generator {
 public:
  Generator() : texture_(kTexture) {
    std::mt19937 rng(1);
    for (auto& b : texture_) b = static_cast<uint8_t>(rng());
  }
  void Fill(uint64_t offset, uint8_t* out, size_t length) const {
    for (size_t done = 0; done < length;) {
      const uint64_t at = offset + done;
      const size_t n = std::min<size_t>(length - done, kTexture - at % kTexture);
      std::memcpy(out + done, texture_.data() + at % kTexture, n);
      done += n;
    }
    for (uint64_t page = offset / kPage * kPage; page < offset + length; page += kPage) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "page %010llu\n", static_cast<unsigned long long>(page / kPage % 10000000000ull));
      for (size_t i = 0; i < 16; ++i)
        if (page + i >= offset && page + i < offset + length) out[page + i - offset] = static_cast<uint8_t>(stamp[i]);
    }
  }

 private:
  static constexpr size_t kTexture = 8192, kPage = 4096;
  std::vector<uint8_t> texture_;
};

// The new payload: pieces of the old one (moved, cut, kept) and new bytes between them.
struct Segment {
  uint64_t old_start;
  uint64_t length;
  std::string literal;  // new bytes instead, when not empty
};

std::vector<Segment> NewPayload() {
  std::string inserted;
  for (int i = 0; i < 100; ++i) inserted += "inserted record " + std::to_string(i) + "\n";
  return {
      {0, 100 * kMiB, ""},
      {0, 0, std::string(1000, 'R')},  // replaces 1000 bytes
      {100 * kMiB + 1000, 300 * kMiB - 1000, ""},
      {10 * kMiB + 123, 3 * kMiB, ""},  // a block from far back
      {400 * kMiB + 5000, 622 * kMiB - 5000, ""},  // 5000 bytes cut
      {0, 0, inserted},
      {1022 * kMiB, 2 * kMiB, ""},  // to the old payload's end
  };
}

uint64_t LengthOf(const std::vector<Segment>& segments) {
  uint64_t length = 0;
  for (const Segment& s : segments) length += s.literal.empty() ? s.length : s.literal.size();
  return length;
}

// Hands the payload the segments describe to `sink` in blocks of at most 1 MiB.
template <class Sink>
bool StreamPayload(const Generator& generator, const std::vector<Segment>& segments, Sink sink) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
  for (const Segment& s : segments) {
    if (!s.literal.empty()) {
      if (!sink(reinterpret_cast<const uint8_t*>(s.literal.data()), s.literal.size())) return false;
      continue;
    }
    for (uint64_t done = 0; done < s.length;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, s.length - done));
      generator.Fill(s.old_start + done, block.get(), n);
      if (!sink(block.get(), n)) return false;
      done += n;
    }
  }
  return true;
}

// The instructions, written command by command: each old piece a cursor move and copies (one
// command copies at most 1 GiB - 1 bytes), each new piece a literal.
std::vector<uint8_t> InstructionsFor(const std::vector<Segment>& segments) {
  test::Instructions in;
  uint64_t cursor = 0;
  for (const Segment& s : segments) {
    if (!s.literal.empty()) {
      in.Literal(s.literal);
      continue;
    }
    const uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(s.length, (1u << 30) - 1));
    if (s.old_start >= cursor) in.Forward(static_cast<uint32_t>(s.old_start - cursor), first);
    else in.Backward(static_cast<uint32_t>(cursor - s.old_start), first);
    for (uint64_t done = first; done < s.length;) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(s.length - done, (1u << 30) - 1));
      in.Copy(n);
      done += n;
    }
    cursor = s.old_start + s.length;
  }
  return in.End().bytes;
}

// The old package as another program might make it: zlib at level 1, not our writer.
bool WriteLevel1Package(const std::string& path, const Generator& generator, uint64_t length) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  uint8_t header[24];
  std::memcpy(header, kFullPackageMagic, 16);
  for (int i = 0; i < 4; ++i) header[16 + i] = static_cast<uint8_t>(length >> (8 * i));
  std::memset(header + 20, 0, 4);
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  z_stream z{};
  ok = ok && deflateInit(&z, 1) == Z_OK;
  std::unique_ptr<uint8_t[]> in(new uint8_t[kBlock]), out(new uint8_t[kBlock]);
  uint64_t stream_length = 0;
  for (uint64_t done = 0; ok && done <= length;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, length - done));
    generator.Fill(done, in.get(), n);
    done += n;
    const int flush = done == length ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = in.get();
    z.avail_in = static_cast<uInt>(n);
    int rc;
    do {
      z.next_out = out.get();
      z.avail_out = static_cast<uInt>(kBlock);
      rc = deflate(&z, flush);
      const size_t produced = kBlock - z.avail_out;
      ok = ok && std::fwrite(out.get(), 1, produced, file) == produced;
      stream_length += produced;
    } while (ok && (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END)));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  for (int i = 0; i < 4; ++i) header[20 + i] = static_cast<uint8_t>(stream_length >> (8 * i));
  ok = ok && std::fseek(file, 20, SEEK_SET) == 0 && std::fwrite(header + 20, 1, 4, file) == 4;
  return std::fclose(file) == 0 && ok;
}

uint64_t StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, std::strlen(field), field) == 0) return std::stoull(line.substr(std::strlen(field)));
  return 0;
}

// Runs `call` under the address-space limit; it must succeed and its peak resident memory stay
// within kMaxResidentGrowth of where it started.
int RunInLittleMemory(const std::function<bool()>& call) {
  return test::RunWithLittleMemory(
      [&] {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
        const uint64_t start = StatusKiB("VmRSS:") * 1024;
        if (!call()) return int{test::kCallRefused};
        const uint64_t peak = StatusKiB("VmHWM:") * 1024;
        return int{peak > start + kMaxResidentGrowth ? test::kFirstCallerEnding : test::kCallAccepted};
      },
      kHeadroom);
}

Md5Digest PackagePayloadDigest(const std::string& path) {
  Md5 md5;
  if (!StreamFullPackage(path, [&](const uint8_t* data, size_t length) {
        md5.Update(data, length);
        return true;
      }))
    return Md5Digest{};
  return md5.Final();
}

TEST(LargePackages, AGibibytePackageIsRebuiltAndUnpackedInLittleMemory) {
  test::TempFolder folder;
  const Generator generator;
  const std::vector<Segment> segments = NewPayload();
  const uint64_t new_length = LengthOf(segments);
  ASSERT_GT(new_length, uint64_t{kMaxHeldExpansion});

  const std::string old_path = folder.File("big-1.vpu"), expected_path = folder.File("publisher-2.vpu");
  ASSERT_TRUE(WriteLevel1Package(old_path, generator, kOldLength));
  ASSERT_EQ(AppendTrailer(old_path, test::DemoKey()), "");
  // The publisher's new package, and the digest of its payload straight from the generator.
  Md5 md5;
  {
    FullPackageWriter writer;
    ASSERT_TRUE(writer.Create(expected_path, static_cast<uint32_t>(new_length)));
    ASSERT_TRUE(StreamPayload(generator, segments, [&](const uint8_t* data, size_t length) {
      md5.Update(data, length);
      return writer.Write(data, length);
    }));
    ASSERT_TRUE(writer.Finish());
  }
  const Md5Digest expected_digest = md5.Final();
  ASSERT_EQ(AppendTrailer(expected_path, test::DemoKey()), "");
  FileSignature signature;
  ASSERT_TRUE(ReadFileSignature(expected_path, &signature));
  DiffPackage diff;
  diff.old_length = static_cast<uint32_t>(kOldLength);
  diff.new_length = static_cast<uint32_t>(new_length);
  std::copy(signature.field, signature.field + 40, diff.signature);
  diff.difference = InstructionsFor(segments);
  ASSERT_TRUE(SaveDiffPackage(folder.File("big-2-1.vpu"), diff));

  const std::string new_path = folder.File("big-2.vpu");
  EXPECT_EQ(RunInLittleMemory([&] { return RebuildFullPackage(old_path, folder.File("big-2-1.vpu"), new_path); }),
            test::kCallAccepted);
  EXPECT_TRUE(test::ReadWholeFile(new_path) == test::ReadWholeFile(expected_path));
  EXPECT_EQ(PackagePayloadDigest(new_path), expected_digest);
  EXPECT_EQ(test::TemporaryRebuildFiles(folder.path()), std::vector<std::string>());

  const std::string payload_path = folder.File("payload");
  EXPECT_EQ(RunInLittleMemory([&] { return UnpackPayloadFile(new_path, payload_path).empty(); }),
            test::kCallAccepted);
  EXPECT_EQ(DigestFileRange(payload_path, 0, 0), expected_digest);
}

#endif

}  // namespace
}  // namespace vrq
