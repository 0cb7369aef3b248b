// The streamed rebuild against fixtures made without our package writer or difference maker:
// zlib's compress2 streams and instructions written by hand.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "packages/difference.h"
#include "packages/package_rebuild.h"
#include "packages/vpu_package.h"
#include "publisher/dsa_sign.h"
#include "signature/file_signature.h"
#include "tests/native/demo_key.h"
#include "tests/native/diff_instructions.h"
#include "tests/native/package_bytes.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::AsText;
using test::Compress2;
using test::DiffPackageBytes;
using test::FullPackageBytes;
using test::Instructions;
using test::PathExists;
using test::ReadWholeFile;
using test::TempFolder;
using test::TemporaryRebuildFiles;
using test::U32;
using test::WriteWholeFile;

constexpr uint32_t kMiB = 1 << 20;


// 2.5 MiB: text and random stretches, so that copies read across the 1 MiB cache's edges.
std::string OldPayload() {
  std::mt19937 rng(21);
  std::string s;
  while (s.size() < (5u << 19)) {
    s += "item " + std::to_string(s.size()) + ";";
    for (int i = rng() % 40; i > 0; --i) s += static_cast<char>(rng());
  }
  s.resize(5u << 19);
  return s;
}

class StreamedRebuild : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.File(name); }

  // Writes `bytes` and signs them with the demo key; the signature field it got.
  std::string WriteSigned(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(WriteWholeFile(Path(name), bytes));
    EXPECT_EQ(AppendTrailer(Path(name), test::DemoKey()), "");
    FileSignature signature;
    EXPECT_TRUE(ReadFileSignature(Path(name), &signature));
    return std::string(reinterpret_cast<const char*>(signature.field), 40);
  }

  TempFolder folder_;
};

// Every kind of command, against the old path's PerformDiff: the package rebuilt by streaming is
// the publisher's file (compress2's stream plus the trailer) byte for byte.
TEST_F(StreamedRebuild, RebuildsWhatPerformDiffRebuildsByteForByte) {
  const std::string old = OldPayload();
  const uint32_t n = static_cast<uint32_t>(old.size());
  Instructions back_and_forth;  // far jumps both ways, each beyond the cache
  back_and_forth.Backward(0, 0).Forward(0, 0);  // cursor moves of nothing are allowed too
  back_and_forth.Forward(2 * kMiB, 4000).Backward(2 * kMiB - 10, 3000).Forward(kMiB + 77, 70000)
      .Backward(kMiB + 50000, 1500 * 1000).Copy(9).Literal("end").End();
  const struct { const char* name; std::string old; Instructions in; uint32_t new_length; } kCases[] = {
      {"copies forward", old, Instructions().Copy(1000).Forward(5000, 2000).Literal("new text").Forward(100000, 300000).End(),
       1000 + 2000 + 8 + 300000},
      {"copies backward", old, Instructions().Forward(n - 5000, 5000).Backward(300000, 70000).Backward(kMiB, 20).End(),
       5000 + 70000 + 20},
      {"from the start", old, Instructions().Forward(kMiB, 10).Backward(kMiB + 10, 1200000).Literal("x").End(),
       10 + 1200000 + 1},
      {"from the end", old, Instructions().Forward(n - 300, 300).Backward(0, 0).Copy(0).Literal("after the end").End(),
       300 + 13},
      {"the whole old payload", old, Instructions().Copy(n).End(), n},
      {"far jumps over the cache", old, back_and_forth, 4000 + 3000 + 70000 + 1500 * 1000 + 9 + 3},
      {"literals only", old, Instructions().Literal(std::string(70000, 'L')).Literal("tail").End(), 70004},
      {"an empty old payload", "", Instructions().Copy(0).Literal("from nothing").End(), 12},
      {"more produced than stated: cut", old, Instructions().Copy(5000).Literal("dropped").End(), 4990},
      {"nothing", old, Instructions().End(), 0},
  };
  WriteSigned("old.vpu", FullPackageBytes(old));
  WriteSigned("empty.vpu", FullPackageBytes(""));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string& instructions = AsText(c.in.bytes);
    // The old path: the whole payload in memory.
    std::string expected(c.new_length, '\0');
    ASSERT_TRUE(PerformDiff(reinterpret_cast<const uint8_t*>(c.old.data()), c.old.size(),
                            reinterpret_cast<uint8_t*>(&expected[0]), expected.size(), c.in.bytes.data(),
                            c.in.bytes.size()));
    ASSERT_GE(DiffOutputBound(c.in.bytes.data(), c.in.bytes.size(), c.old.size()), c.new_length);
    const std::string signature = WriteSigned("publisher.vpu", FullPackageBytes(expected));
    ASSERT_TRUE(WriteWholeFile(Path("d.vpu"), DiffPackageBytes(static_cast<uint32_t>(c.old.size()), c.new_length,
                                                               signature, instructions)));
    std::remove(Path("new.vpu").c_str());
    ASSERT_TRUE(RebuildFullPackage(Path(c.old.empty() ? "empty.vpu" : "old.vpu"), Path("d.vpu"), Path("new.vpu")));
    EXPECT_TRUE(ReadWholeFile(Path("new.vpu")) == ReadWholeFile(Path("publisher.vpu")));
    EXPECT_EQ(TemporaryRebuildFiles(folder_.path()), std::vector<std::string>());
    // The held path, which the database script still takes, agrees.
    DiffPackage diff;
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(LoadDiffPackage(Path("d.vpu"), &diff));
    ASSERT_TRUE(RebuildPayload(std::vector<uint8_t>(c.old.begin(), c.old.end()), diff, nullptr, &rebuilt));
    EXPECT_TRUE(AsText(rebuilt) == expected);
  }
}

// The old payload lies beside the new package while it is written, in the first file of its
// numbered names that nobody has, and is gone afterwards; files of those names that were there
// before are left as they were.
TEST_F(StreamedRebuild, TheOldPayloadLiesBesideTheNewPackageOnlyWhileItIsWritten) {
  const std::string old = OldPayload().substr(0, 100000);
  WriteSigned("old.vpu", FullPackageBytes(old));
  const std::string signature = WriteSigned("publisher.vpu", FullPackageBytes(old.substr(10, 5000)));
  ASSERT_TRUE(WriteWholeFile(Path("d.vpu"), DiffPackageBytes(100000, 5000, signature,
                                                             AsText(Instructions().Forward(10, 5000).End().bytes))));
  ASSERT_TRUE(std::filesystem::create_directory(Path("out")));
  const std::string new_path = Path("out/new.vpu");
  ASSERT_TRUE(WriteWholeFile(new_path + ".1.old", "a file of an earlier run"));
  ASSERT_TRUE(WriteWholeFile(new_path + ".2.old", "another one"));
  std::vector<std::string> seen;
  std::string content;
  RebuildProgress progress;
  progress.saving = [&](bool busy) {
    if (!busy) return;
    seen = TemporaryRebuildFiles(Path("out"));
    content = ReadWholeFile(new_path + ".3.old");
  };
  ASSERT_TRUE(RebuildFullPackage(Path("old.vpu"), Path("d.vpu"), new_path, progress));
  EXPECT_EQ(seen, (std::vector<std::string>{"new.vpu.1.old", "new.vpu.2.old", "new.vpu.3.old"}));
  EXPECT_TRUE(content == old) << "the raw old payload";
  EXPECT_EQ(TemporaryRebuildFiles(Path("out")), (std::vector<std::string>{"new.vpu.1.old", "new.vpu.2.old"}));
  EXPECT_EQ(ReadWholeFile(new_path + ".1.old"), "a file of an earlier run");
  EXPECT_EQ(ReadWholeFile(new_path + ".2.old"), "another one");
  EXPECT_EQ(TemporaryRebuildFiles(folder_.path()), std::vector<std::string>());
  EXPECT_TRUE(ReadWholeFile(new_path) == ReadWholeFile(Path("publisher.vpu")));

  // With every name taken the rebuild has nowhere to put the old payload.
  for (int n = 3; n <= 64; ++n) ASSERT_TRUE(WriteWholeFile(new_path + "." + std::to_string(n) + ".old", "taken"));
  std::remove(new_path.c_str());
  EXPECT_FALSE(RebuildFullPackage(Path("old.vpu"), Path("d.vpu"), new_path));
  EXPECT_FALSE(PathExists(new_path));
  EXPECT_EQ(TemporaryRebuildFiles(Path("out")).size(), 64u);
}

// The instructions are inflated twice, to check them and to apply them; a difference that
// changes in between (here, to one whose stream's check fails) fails the second pass too. Its
// instructions are followed by 2 MiB that no command reads, so that only the end of the stream
// shows it broken, and the package rebuilt would otherwise be the right one.
TEST_F(StreamedRebuild, ADifferenceChangedBetweenThePassesFailsTheRebuild) {
  const std::string old = OldPayload().substr(0, 100000);
  WriteSigned("old.vpu", FullPackageBytes(old));
  const std::string signature = WriteSigned("publisher.vpu", FullPackageBytes(old.substr(0, 60000)));
  const std::string diff = DiffPackageBytes(100000, 60000, signature,
                                            AsText(Instructions().Copy(60000).End().bytes) + std::string(2 << 20, 'p'));
  std::string bad_check = diff;
  bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
  ASSERT_TRUE(WriteWholeFile(Path("d.vpu"), diff));
  RebuildProgress progress;
  progress.saving = [&](bool busy) {
    if (busy) WriteWholeFile(Path("d.vpu"), bad_check);
  };
  EXPECT_FALSE(RebuildFullPackage(Path("old.vpu"), Path("d.vpu"), Path("new.vpu"), progress));
  EXPECT_FALSE(PathExists(Path("new.vpu")));
  EXPECT_EQ(TemporaryRebuildFiles(folder_.path()), std::vector<std::string>());
}

// Whatever breaks, the rebuild fails, nothing is left under the new package's name and the
// temporary old payload is gone. Each case changes one thing of a sound rebuild.
TEST_F(StreamedRebuild, BrokenInputsLeaveNoNewPackageAndNoTemporaryFile) {
  const std::string old = OldPayload().substr(0, 200000);
  const std::string wanted = old.substr(1000, 50000) + "changed" + old.substr(0, 1000);
  const Instructions sound = Instructions().Forward(1000, 50000).Literal("changed").Backward(51000, 1000).End();
  const std::string old_package = FullPackageBytes(old);
  WriteSigned("old.vpu", old_package);
  const std::string signature = WriteSigned("publisher.vpu", FullPackageBytes(wanted));
  const std::string other_signature = WriteSigned("other.vpu", FullPackageBytes(wanted + "!"));
  const uint32_t n = static_cast<uint32_t>(old.size()), m = static_cast<uint32_t>(wanted.size());
  const std::string good_diff = DiffPackageBytes(n, m, signature, AsText(sound.bytes));
  ASSERT_TRUE(WriteWholeFile(Path("good.vpu"), good_diff));
  ASSERT_TRUE(RebuildFullPackage(Path("old.vpu"), Path("good.vpu"), Path("new.vpu")));  // the sound rebuild
  std::remove(Path("new.vpu").c_str());

  std::string bad_check = good_diff;  // the instructions all apply; only the stream's check fails
  bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
  std::string bad_old_stream = old_package;  // signed as it is, but its stream's check fails
  bad_old_stream.back() = static_cast<char>(bad_old_stream.back() ^ 1);
  WriteSigned("bad-stream.vpu", bad_old_stream);
  ASSERT_TRUE(WriteWholeFile(Path("unsigned.vpu"), old_package));
  const std::string instructions = AsText(sound.bytes);
  const struct { const char* name; const char* old_name; std::string diff; const uint8_t* pin; } kCases[] = {
      {"an unsigned old package", "unsigned.vpu", good_diff, nullptr},
      {"an old package whose stream is broken", "bad-stream.vpu", good_diff, nullptr},
      {"a missing old package", "missing.vpu", good_diff, nullptr},
      {"a missing difference", "old.vpu", "", nullptr},
      {"a full package for a difference", "old.vpu", old_package, nullptr},
      {"a difference cut inside its stream", "old.vpu", good_diff.substr(0, good_diff.size() - 9), nullptr},
      {"a difference whose stream's check fails", "old.vpu", bad_check, nullptr},
      {"instructions inflating beyond their stated length", "old.vpu",
       good_diff.substr(0, 64) + U32(static_cast<uint32_t>(instructions.size()) - 1) + good_diff.substr(68), nullptr},
      {"a result one byte longer than produced", "old.vpu", DiffPackageBytes(n, m + 1, signature, instructions), nullptr},
      {"a 4 GiB result from an end alone", "old.vpu",
       DiffPackageBytes(n, 0xFFFFFFF0, signature, AsText(Instructions().End().bytes)), nullptr},
      {"a literal header without its bytes", "old.vpu",
       DiffPackageBytes(n, (1u << 30) - 1, signature, AsText(Instructions().Op(kDiffOpLiteral, (1u << 30) - 1).bytes)),
       nullptr},
      {"a copy past the old payload's end", "old.vpu",
       DiffPackageBytes(n, 10, signature, AsText(Instructions().Forward(n - 5, 10).End().bytes)), nullptr},
      {"a cursor back past the start", "old.vpu",
       DiffPackageBytes(n, 1, signature, AsText(Instructions().Backward(1, 0).Literal("x").End().bytes)), nullptr},
      {"instructions without an end", "old.vpu",
       DiffPackageBytes(n, m, signature, instructions.substr(0, instructions.size() - 1)), nullptr},
      {"another package's signature", "old.vpu", DiffPackageBytes(n, m, other_signature, instructions), nullptr},
      {"a result other than the pinned one", "old.vpu", good_diff,
       reinterpret_cast<const uint8_t*>(other_signature.data())},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove(Path("d.vpu").c_str());
    if (!c.diff.empty()) {
      ASSERT_TRUE(WriteWholeFile(Path("d.vpu"), c.diff));
    }
    EXPECT_FALSE(RebuildFullPackage(Path(c.old_name), Path("d.vpu"), Path("new.vpu"), {}, c.pin));
    EXPECT_FALSE(PathExists(Path("new.vpu")));
    EXPECT_EQ(TemporaryRebuildFiles(folder_.path()), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace vrq
