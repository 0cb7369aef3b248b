#include "packages/difference.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/background_task.h"
#include "base/scoped_wipe.h"
#include "packages/buffer_transform.h"
#include "packages/package_limits.h"
#include "packages/package_rebuild.h"
#include "packages/vpu_package.h"
#include "publisher/diff_generator.h"
#include "publisher/dsa_sign.h"
#include "publisher/vps_script.h"
#include "signature/file_signature.h"
#include "tests/native/demo_key.h"
#include "tests/native/diff_instructions.h"
#include "tests/native/memory_limit.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using Bytes = std::vector<uint8_t>;
using test::DemoKey;
using test::Instructions;
using test::TempFolder;

const std::string kOld = "0123456789abcdefghij";

struct DiffRun {
  bool ok;
  std::string output;
  std::vector<std::pair<int, uint32_t>> progress;
};

DiffRun Apply(const Instructions& in, size_t output_length) {
  DiffRun run;
  std::string output(output_length, '.');
  run.ok = PerformDiff(reinterpret_cast<const uint8_t*>(kOld.data()), kOld.size(),
                       reinterpret_cast<uint8_t*>(&output[0]), output.size(), in.bytes.data(),
                       in.bytes.size(), [&run](int code, uint32_t value) {
                         run.progress.emplace_back(code, value);
                       });
  run.output = output;
  return run;
}

// The streamed application of the same instructions to kOld, into `output_length` bytes; with
// `checking`, the first pass that reads no old payload and writes nothing.
DiffRun ApplyStreamed(const Instructions& in, size_t output_length, bool checking, uint64_t* produced) {
  DiffRun run;
  run.output.assign(output_length, '.');
  size_t written = 0;
  MemoryInstructions instructions(in.bytes.data(), in.bytes.size());
  MemoryOldPayload old(reinterpret_cast<const uint8_t*>(kOld.data()));
  DiffStreamTarget target;
  target.old_length = kOld.size();
  target.old = checking ? nullptr : &old;
  target.output_length = output_length;
  target.sink = [&](const uint8_t* data, size_t length) {
    if (checking || written + length > run.output.size()) return false;  // never more than the output
    run.output.replace(written, length, reinterpret_cast<const char*>(data), length);
    written += length;
    return true;
  };
  target.progress = [&run](int code, uint32_t value) { run.progress.emplace_back(code, value); };
  target.instructions_length = static_cast<uint32_t>(in.bytes.size());
  run.ok = ApplyDiffStream(instructions, target, produced);
  return run;
}

// The streamed rebuild's commands must do what PerformDiff does: the same verdict, the same
// bytes where they apply, the same progress, and DiffOutputBound's count.
void ExpectStreamedLikePerformDiff(const Instructions& in, size_t output_length, const std::string& name) {
  const DiffRun reference = Apply(in, output_length);
  uint64_t produced = 0, checked = 0;
  const DiffRun streamed = ApplyStreamed(in, output_length, false, &produced);
  const DiffRun first_pass = ApplyStreamed(in, output_length, true, &checked);
  EXPECT_EQ(streamed.ok, reference.ok) << name;
  EXPECT_EQ(first_pass.ok, reference.ok) << name;
  EXPECT_EQ(streamed.progress, reference.progress) << name;
  if (reference.ok) {
    EXPECT_EQ(streamed.output, reference.output) << name;
    const uint64_t bound = DiffOutputBound(in.bytes.data(), in.bytes.size(), kOld.size());
    EXPECT_EQ(produced, bound) << name;
    EXPECT_EQ(checked, bound) << name;
  }
  EXPECT_EQ(first_pass.output, std::string(output_length, '.')) << name;
}

TEST(PerformDiff, Cases) {
  const struct { const char* name; Instructions in; size_t length; bool ok; const char* output; } kCases[] = {
      {"only the end", Instructions().Varint(0), 4, true, "...."},
      {"literal", Instructions().Op(kDiffOpLiteral, 3).Text("xyz").Varint(0), 3, true, "xyz"},
      {"copy at the cursor", Instructions().Op(kDiffOpCopy, 4).Op(kDiffOpCopy, 2).Varint(0), 6, true, "012345"},
      {"L = 0 only moves the cursor", Instructions().Op(kDiffOpForward, 0).Varint(10).Op(kDiffOpCopy, 3).Varint(0), 3, true, "abc"},
      {"back after a copy", Instructions().Op(kDiffOpForward, 2).Varint(5).Op(kDiffOpBackward, 2).Varint(4).Varint(0), 4, true, "5634"},
      {"back past the start", Instructions().Op(kDiffOpBackward, 0).Varint(1).Op(kDiffOpCopy, 1).Varint(0), 1, false, "."},
      {"forward past the end, nothing copied", Instructions().Op(kDiffOpForward, 0).Varint(21).Varint(0), 1, false, "."},
      {"copy beyond the old payload", Instructions().Op(kDiffOpForward, 5).Varint(18).Varint(0), 5, false, "....."},
      {"literal beyond the instructions", Instructions().Op(kDiffOpLiteral, 5).Text("ab"), 5, false, "....."},
      {"no end header", Instructions().Op(kDiffOpCopy, 2), 2, false, "01"},
      {"output stops silently", Instructions().Op(kDiffOpCopy, 8).Varint(0), 5, true, "01234"},
  };
  for (const auto& c : kCases) {
    DiffRun run = Apply(c.in, c.length);
    EXPECT_EQ(run.ok, c.ok) << c.name;
    EXPECT_EQ(run.output, c.output) << c.name;
    ASSERT_GE(run.progress.size(), 2u) << c.name;
    EXPECT_EQ(run.progress.front(), std::make_pair(0, static_cast<uint32_t>(c.in.bytes.size()))) << c.name;
    EXPECT_EQ(run.progress.back(), std::make_pair(2, 0u)) << c.name;
    ExpectStreamedLikePerformDiff(c.in, c.length, c.name);
  }
  // Progress after each header reports the position in the instructions.
  DiffRun run = Apply(Instructions().Op(kDiffOpLiteral, 1).Text("z").Varint(0), 1);
  EXPECT_EQ(run.progress, (std::vector<std::pair<int, uint32_t>>{{0, 3}, {1, 1}, {1, 3}, {2, 0}}));
}

TEST(PerformDiff, EmptyOldPayload) {
  // No old payload at all, not even a pointer: a zero-length copy still only moves the cursor.
  const struct { const char* name; Instructions in; bool ok; } kCases[] = {
      {"empty copy", Instructions().Op(kDiffOpCopy, 0).Op(kDiffOpLiteral, 3).Text("xyz").Varint(0), true},
      {"empty copy after moving nowhere", Instructions().Op(kDiffOpForward, 0).Varint(0).Op(kDiffOpLiteral, 3).Text("xyz").Varint(0), true},
      {"empty copy past the end", Instructions().Op(kDiffOpForward, 0).Varint(1).Op(kDiffOpLiteral, 3).Text("xyz").Varint(0), false},
      {"a byte copied", Instructions().Op(kDiffOpCopy, 1).Op(kDiffOpLiteral, 3).Text("xyz").Varint(0), false},
  };
  for (const auto& c : kCases) {
    std::string output(3, '.');
    EXPECT_EQ(PerformDiff(nullptr, 0, reinterpret_cast<uint8_t*>(&output[0]), output.size(),
                          c.in.bytes.data(), c.in.bytes.size()),
              c.ok)
        << c.name;
    EXPECT_EQ(output, c.ok ? "xyz" : "...") << c.name;
  }
}

// The bound follows the old cursor and the instruction bytes exactly as PerformDiff does: it is
// what PerformDiff appends, up to the 0 header or the command it fails on.
TEST(DiffOutputBound, CountsWhatPerformDiffAppends) {
  const struct { const char* name; Instructions in; uint64_t bound; } kCases[] = {
      {"only the end", Instructions().Varint(0), 0},
      {"literal", Instructions().Op(kDiffOpLiteral, 3).Text("xyz").Varint(0), 3},
      {"a literal longer than the bytes left", Instructions().Op(kDiffOpLiteral, 5).Text("ab"), 0},
      {"a 5-byte header of 1 GiB with no bytes", Instructions().Op(kDiffOpLiteral, (1u << 30) - 1), 0},
      {"copies move the cursor on", Instructions().Op(kDiffOpCopy, 20).Op(kDiffOpCopy, 20).Varint(0), 20},
      {"back copies reuse the old payload", Instructions().Op(kDiffOpCopy, 20).Op(kDiffOpBackward, 20).Varint(20).Varint(0), 40},
      {"forward past the end", Instructions().Op(kDiffOpForward, 5).Varint(18).Varint(0), 0},
      {"empty copy at the end", Instructions().Op(kDiffOpForward, 0).Varint(20).Op(kDiffOpCopy, 0).Op(kDiffOpLiteral, 1).Text("z").Varint(0), 1},
      {"back past the start", Instructions().Op(kDiffOpBackward, 0).Varint(1).Op(kDiffOpLiteral, 1).Text("z").Varint(0), 0},
      {"nothing after the 0 header", Instructions().Op(kDiffOpLiteral, 1).Text("a").Varint(0).Op(kDiffOpLiteral, 1).Text("b").Varint(0), 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DiffOutputBound(c.in.bytes.data(), c.in.bytes.size(), kOld.size()), c.bound) << c.name;
    // Where the instructions apply, exactly that many bytes are written.
    DiffRun run = Apply(c.in, c.bound + 1);
    if (run.ok) {
      EXPECT_EQ(run.output.find('.'), c.bound) << c.name;
    }
    ExpectStreamedLikePerformDiff(c.in, c.bound + 1, c.name);
    ExpectStreamedLikePerformDiff(c.in, c.bound / 2, c.name);
  }
}

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// B: A with an insertion, a deletion, a moved block and scattered byte changes.
Bytes Edited(const Bytes& a) {
  const size_t n = a.size();
  Bytes b(a.begin(), a.begin() + n / 4);
  const std::string inserted = "a new resource string";
  b.insert(b.end(), inserted.begin(), inserted.end());
  b.insert(b.end(), a.begin() + n / 4 + 2000, a.begin() + 3 * n / 4);
  b.insert(b.end(), a.begin() + n / 24, a.begin() + n / 12);  // moved back
  b.insert(b.end(), a.begin() + 3 * n / 4, a.end());
  for (size_t i = 100; i < b.size(); i += 7919) b[i] ^= 0x5A;
  return b;
}

TEST(MakeDifference, RoundTripsAndStaysSmall) {
  const Bytes a = RandomBytes(120000, 1);
  const Bytes b = Edited(a);
  const Bytes diff = MakeDifference(a.data(), a.size(), b.data(), b.size());
  Bytes rebuilt(b.size());
  ASSERT_TRUE(PerformDiff(a.data(), a.size(), rebuilt.data(), rebuilt.size(), diff.data(), diff.size()));
  EXPECT_EQ(rebuilt, b);
  EXPECT_LT(diff.size(), 2000u);  // the changes, not the content
  EXPECT_GE(DiffOutputBound(diff.data(), diff.size(), a.size()), b.size());

  for (const auto& [old_data, new_data] : {std::make_pair(Bytes{}, b), std::make_pair(a, Bytes{}),
                                           std::make_pair(Bytes{1, 2, 3}, Bytes{3, 2, 1})}) {
    const Bytes d = MakeDifference(old_data.data(), old_data.size(), new_data.data(), new_data.size());
    Bytes out(new_data.size());
    ASSERT_TRUE(PerformDiff(old_data.data(), old_data.size(), out.data(), out.size(), d.data(), d.size()));
    EXPECT_EQ(out, new_data);
  }
}

// A buffer-transformation script: source, output length, operations, terminator, CRC.
struct Script {
  Bytes source;
  uint32_t output_length = 0;
  Bytes operations;
  bool terminated = true;
  Bytes expected_output;

  void U32(Bytes& out, uint32_t v) const {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  Script& Deflate(uint32_t from, uint32_t count, uint32_t to, uint32_t capacity, uint8_t length = 16) {
    operations.push_back(kTransformDeflate);
    operations.push_back(length);
    U32(operations, from); U32(operations, count); U32(operations, to); U32(operations, capacity);
    return *this;
  }
  Script& Xor(uint32_t from, uint32_t count, uint32_t to, uint8_t mask) {
    operations.push_back(kTransformXorCopy);
    operations.push_back(13);
    U32(operations, from); U32(operations, count); U32(operations, to);
    operations.push_back(mask);
    return *this;
  }
  Bytes Build() const {
    Bytes out;
    U32(out, static_cast<uint32_t>(source.size()));
    out.insert(out.end(), source.begin(), source.end());
    U32(out, output_length);
    out.insert(out.end(), operations.begin(), operations.end());
    if (terminated) {
      out.push_back(0);
      out.push_back(0);
      U32(out, crc32(0, expected_output.data(), static_cast<uInt>(expected_output.size())));
    }
    return out;
  }
};

TEST(BufferTransformations, XorAndDeflate) {
  Script script;
  script.source = {'a', 'b', 'c', 'd', 0x0F, 0xF0};
  const Bytes abcd(script.source.begin(), script.source.begin() + 4);
  uLongf size = compressBound(4);
  Bytes deflated(size);
  compress2(deflated.data(), &size, abcd.data(), 4, 9);
  deflated.resize(size);
  script.output_length = static_cast<uint32_t>(2 + deflated.size());
  script.Xor(4, 2, 0, 0xFF).Deflate(0, 4, 2, static_cast<uint32_t>(deflated.size()));
  script.expected_output = {0xF0, 0x0F};
  script.expected_output.insert(script.expected_output.end(), deflated.begin(), deflated.end());

  Bytes output;
  const Bytes bytes = script.Build();
  ASSERT_TRUE(PerformBufferTransformations(bytes.data(), bytes.size(), &output));
  EXPECT_EQ(output, script.expected_output);  // mask 0xFF inverts every byte

  Script wrong_crc = script;
  wrong_crc.expected_output[0] ^= 1;
  const Bytes bad = wrong_crc.Build();
  EXPECT_FALSE(PerformBufferTransformations(bad.data(), bad.size(), &output));
  EXPECT_TRUE(output.empty());
}

TEST(BufferTransformations, MalformedScriptsFail) {
  auto base = [] {
    Script s;
    s.source = {1, 2, 3, 4};
    s.output_length = 4;
    s.expected_output = {1, 2, 3, 4};
    return s;
  };
  std::vector<std::pair<const char*, Script>> cases;
  cases.push_back({"no terminator", base().Xor(0, 4, 0, 0)});
  cases.back().second.terminated = false;
  cases.push_back({"source range outside", base().Xor(2, 4, 0, 0)});
  cases.push_back({"output range outside", base().Xor(0, 4, 1, 0)});
  cases.push_back({"capacity too small", base().Deflate(0, 4, 0, 4)});
  cases.push_back({"wrong argument length", base().Deflate(0, 4, 0, 4, 15)});
  Script unknown = base();
  unknown.operations = {7, 0};
  cases.push_back({"unknown operation", unknown});
  Script huge = base().Xor(0, 4, 0, 0);
  huge.output_length = 0xFFFFFFF0;  // more than any operation could fill: refused before allocating
  cases.push_back({"output beyond what the operations write", huge});
  // Byte 2 is written by no operation; the CRC is that of the output with it zero. Overlapping
  // operations (together as long as the output) do not make up for it.
  Script gap = base().Xor(0, 2, 0, 0).Xor(0, 2, 0, 0).Xor(3, 1, 3, 0);
  gap.expected_output = {1, 2, 0, 4};
  cases.push_back({"a byte no operation writes", gap});
  for (const auto& [name, script] : cases) {
    Bytes output;
    const Bytes bytes = script.Build();
    EXPECT_FALSE(PerformBufferTransformations(bytes.data(), bytes.size(), &output)) << name;
  }
  const Bytes ok = base().Xor(0, 4, 0, 0).Build();
  Bytes output;
  EXPECT_TRUE(PerformBufferTransformations(ok.data(), ok.size(), &output));
  Script overlapping = base().Xor(1, 3, 1, 0).Xor(0, 2, 0, 0xFF);
  overlapping.expected_output = {0xFE, 0xFD, 3, 4};  // the later operation wins
  const Bytes covered = overlapping.Build();
  EXPECT_TRUE(PerformBufferTransformations(covered.data(), covered.size(), &output));
  EXPECT_EQ(output, overlapping.expected_output);
  EXPECT_FALSE(PerformBufferTransformations(ok.data(), 6, &output));  // cut inside the source
}

// Full packages of two versions made and signed the publisher's way, and the difference.
class RebuildTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.File(name); }
  void SaveSigned(const std::string& name, const Bytes& payload) {
    ASSERT_TRUE(SaveFullPackage(Path(name), payload.data(), payload.size()));
    ASSERT_EQ(AppendTrailer(Path(name), DemoKey()), "");
  }
  void SaveDiff(const std::string& name, const Bytes& a, const Bytes& b, const std::string& new_full) {
    FileSignature signature;
    ASSERT_TRUE(ReadFileSignature(Path(new_full), &signature));
    DiffPackage diff;
    diff.old_length = static_cast<uint32_t>(a.size());
    diff.new_length = static_cast<uint32_t>(b.size());
    std::copy(signature.field, signature.field + 40, diff.signature);
    diff.difference = MakeDifference(a.data(), a.size(), b.data(), b.size());
    ASSERT_TRUE(SaveDiffPackage(Path(name), diff));
  }
  TempFolder folder_;
  SetupLog log_;
};

TEST_F(RebuildTest, ApplyDiffStepRebuildsTheSignedPackageByteForByte) {
  const Bytes a = RandomBytes(50000, 2), b = Edited(RandomBytes(50000, 2));
  SaveSigned("rx_pro_core-1f0.vpu", a);
  SaveSigned("publisher-b.vpu", b);
  SaveDiff("rx_pro_core-1f2-1f0.vpu", a, b, "publisher-b.vpu");

  EXPECT_EQ(ApplyDiffStep(folder_.path(), "rx_pro_core", 0x1f0, 0x1f2, log_), 0u);
  EXPECT_EQ(log_.entries().back().text, "Diff ok, created: rx_pro_core-1f2.vpu");
  EXPECT_TRUE(test::ReadWholeFile(Path("rx_pro_core-1f2.vpu")) == test::ReadWholeFile(Path("publisher-b.vpu")));
  EXPECT_FALSE(test::PathExists(Path("rx_pro_core-1f0.vpu")));
  EXPECT_FALSE(test::PathExists(Path("rx_pro_core-1f2-1f0.vpu")));
}

TEST_F(RebuildTest, BadStepsReportTheDifferenceAndKeepTheOldPackage) {
  const Bytes a = RandomBytes(20000, 3), b = Edited(RandomBytes(20000, 3));
  SaveSigned("vps-1.vpu", a);
  SaveSigned("b.vpu", b);
  // A difference made against another old payload (here B itself: all copies) rebuilds the
  // wrong bytes from A, and the signature check fails.
  SaveDiff("vps-2-1.vpu", b, b, "b.vpu");
  EXPECT_EQ(ApplyDiffStep(folder_.path(), "vps", 1, 2, log_), 0x20000011u);
  EXPECT_EQ(log_.entries().back().text, "Diff bad: vps-2-1.vpu");
  EXPECT_TRUE(test::PathExists(Path("vps-1.vpu")));
  EXPECT_FALSE(test::PathExists(Path("vps-2-1.vpu")));
  EXPECT_FALSE(test::PathExists(Path("vps-2.vpu"))) << "nothing is left under the new package's name";

  // An unsigned old package is never used.
  ASSERT_TRUE(SaveFullPackage(Path("vps-3.vpu"), a.data(), a.size()));
  SaveDiff("vps-4-3.vpu", a, b, "b.vpu");
  EXPECT_EQ(ApplyDiffStep(folder_.path(), "vps", 3, 4, log_), 0x20000011u);

  // A difference that states a 4 GiB result is refused without being allocated.
  SaveSigned("vps-5.vpu", a);
  DiffPackage huge;
  huge.old_length = static_cast<uint32_t>(a.size());
  huge.new_length = 0xFFFFFFF0;
  huge.difference = {0};
  ASSERT_TRUE(SaveDiffPackage(Path("vps-6-5.vpu"), huge));
  EXPECT_EQ(ApplyDiffStep(folder_.path(), "vps", 5, 6, log_), 0x20000011u);
}

// The last step of a chain must rebuild the package the part information pins: a genuinely
// signed other one fails the step and leaves nothing under the pinned package's name.
TEST_F(RebuildTest, AStepGivenAPinMustRebuildThePinnedPackage) {
  const Bytes a = RandomBytes(20000, 4), b = Edited(RandomBytes(20000, 4));
  Bytes other = b;
  other[77] ^= 0x01;
  SaveSigned("b.vpu", b);
  SaveSigned("other.vpu", other);
  FileSignature pinned;
  ASSERT_TRUE(ReadFileSignature(Path("b.vpu"), &pinned));
  const struct {
    const char* rebuilds;
    uint32_t result;
  } kCases[] = {{"other.vpu", 0x20000011u}, {"b.vpu", 0u}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rebuilds);
    SaveSigned("news-1.vpu", a);
    SaveDiff("news-2-1.vpu", a, std::string(c.rebuilds) == "b.vpu" ? b : other, c.rebuilds);
    EXPECT_EQ(ApplyDiffStep(folder_.path(), "news", 1, 2, log_, {}, pinned.field), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(test::ReadWholeFile(Path("news-2.vpu")) == test::ReadWholeFile(Path("b.vpu")));
    } else {
      EXPECT_EQ(log_.entries().back().text, "Diff bad: news-2-1.vpu");
      EXPECT_FALSE(test::PathExists(Path("news-2.vpu")));
      EXPECT_TRUE(test::PathExists(Path("news-1.vpu")));
    }
  }
}

TEST_F(RebuildTest, MakeVpsRunsTheRebuiltScript) {
  auto script_for = [](const Bytes& database) {
    Script s;
    s.source = database;
    s.output_length = static_cast<uint32_t>(database.size());
    s.Xor(0, static_cast<uint32_t>(database.size()), 0, 0);
    s.expected_output = database;
    return s.Build();
  };
  const Bytes db1 = RandomBytes(30000, 5);
  Bytes db2 = db1;
  db2[1234] ^= 0xFF;
  const Bytes script1 = script_for(db1), script2 = script_for(db2);
  ASSERT_TRUE(SaveFullPackage(Path("vps-501.vpu"), script1.data(), script1.size()));
  DiffPackage vpsm;
  vpsm.old_length = static_cast<uint32_t>(script1.size());
  vpsm.new_length = static_cast<uint32_t>(script2.size());
  vpsm.difference = MakeDifference(script1.data(), script1.size(), script2.data(), script2.size());
  ASSERT_TRUE(SaveDiffPackage(Path("vpsm-502.vpu"), vpsm));

  Bytes database;
  ASSERT_EQ(MakeVps(folder_.path(), 0x501, 0x502, log_, &database), 0u) << log_.entries().back().text;
  EXPECT_EQ(database, db2);

  vpsm.old_length += 1;  // the script in hand is one byte shorter than the difference expects
  ASSERT_TRUE(SaveDiffPackage(Path("vpsm-502.vpu"), vpsm));
  EXPECT_EQ(MakeVps(folder_.path(), 0x501, 0x502, log_, &database), 0x20000011u);
  EXPECT_EQ(log_.entries().back().text, "Error MakeVps ( dwLen != pdx.m_dwOldLen )");
  EXPECT_TRUE(database.empty());  // nothing of an earlier database is left to be taken for this one
  EXPECT_EQ(MakeVps(folder_.path(), 0x500, 0x502, log_, &database), 0x20000011u);
  EXPECT_EQ(log_.entries().back().text.rfind("Error MakeVps LoadFullPackage: ", 0), 0u);

  // From the store: nothing is read until both descriptions are loaded.
  PackageStore store;
  const size_t lines = log_.entries().size();
  EXPECT_EQ(MakeVps(store, folder_.path(), log_, &database), 0x20000011u);
  EXPECT_EQ(log_.entries().size(), lines);
}

// Stated sizes that nothing in the package backs are refused before they are allocated. Each
// hostile input is sound up to its stated size and used to reach the allocation; the child that
// runs it dies on any allocation beyond 128 MiB, so a refusal cannot come from a failed one.
TEST_F(RebuildTest, SizesNothingBacksAreRefusedBeforeAllocating) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and an address-space limit";
#else
  constexpr uint32_t kMiB = 1 << 20;
  SaveSigned("old.vpu", RandomBytes(kMiB, 7));
  FileSignature old_signature;
  ASSERT_TRUE(ReadFileSignature(Path("old.vpu"), &old_signature));

  Instructions past_the_end;  // 16 KiB of headers, each copying the whole old payload
  for (int i = 0; i < 4096; ++i) past_the_end.Op(kDiffOpCopy, kMiB);
  past_the_end.Varint(0);
  Instructions four_mib = Instructions().Op(kDiffOpCopy, kMiB);  // 4 MiB, every byte backed
  for (int i = 0; i < 3; ++i) four_mib.Op(kDiffOpBackward, kMiB).Varint(kMiB);
  four_mib.Varint(0);

  // A rebuild streams whatever length a package states: a refusal here comes from the first
  // pass over the instructions, before anything is written.
  const struct { const char* name; Instructions in; uint32_t new_length; int ending; } kCases[] = {
      {"the old payload as it stands", Instructions().Op(kDiffOpCopy, kMiB).Varint(0), kMiB, test::kCallAccepted},
      {"a 5-byte literal header of 1 GiB with no bytes", Instructions().Op(kDiffOpLiteral, (1u << 30) - 1),
       (1u << 30) - 1, test::kCallRefused},
      {"16 KiB of copies past the old payload's end", past_the_end, 0xFFFFFFFF, test::kCallRefused},
      {"backed copies one byte short of the stated length", four_mib, 4 * kMiB + 1, test::kCallRefused},
  };
  int index = 0;
  for (const auto& c : kCases) {
    const std::string diff_path = Path("d" + std::to_string(index) + ".vpu");
    const std::string new_path = Path("new" + std::to_string(index++) + ".vpu");
    DiffPackage diff;
    diff.old_length = kMiB;
    diff.new_length = c.new_length;
    std::copy(old_signature.field, old_signature.field + 40, diff.signature);
    diff.difference = c.in.bytes;
    ASSERT_TRUE(SaveDiffPackage(diff_path, diff));
    bool busy = false;
    RebuildProgress progress;
    progress.saving = [&](bool on) { busy = busy || on; };
    EXPECT_EQ(test::RunWithLittleMemory([&] {
                const bool rebuilt = RebuildFullPackage(Path("old.vpu"), diff_path, new_path, progress);
                if (!rebuilt && busy) return int{test::kFirstCallerEnding};  // refused only while writing
                return int{rebuilt ? test::kCallAccepted : test::kCallRefused};
              }),
              c.ending)
        << c.name;
    EXPECT_EQ(test::PathExists(new_path), c.ending == test::kCallAccepted) << c.name;
    EXPECT_EQ(test::TemporaryRebuildFiles(folder_.path()), std::vector<std::string>()) << c.name;
  }
#endif
}

TEST_F(RebuildTest, ScriptsAskingForMoreThanTheyWriteAreRefusedBeforeAllocating) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and an address-space limit";
#else
  // Half a megabyte: a 256 KiB source and 17477 operations that all write it to the same range,
  // stating a 4 GiB output.
  Script overlapping;
  overlapping.source = RandomBytes(256 << 10, 8);
  overlapping.output_length = 0xFFFFFFF0;
  for (int i = 0; i < 17477; ++i) overlapping.Xor(0, 256 << 10, 0, 0);
  // Operations side by side that write every byte of an output just beyond the bound.
  Script side_by_side;
  side_by_side.source = RandomBytes(64 << 10, 9);
  side_by_side.output_length = kMaxHeldExpansion + (64 << 10);
  for (uint32_t at = 0; at < side_by_side.output_length; at += 64 << 10) side_by_side.Xor(0, 64 << 10, at, 0x5A);
  Script small;
  small.source = RandomBytes(1000, 10);
  small.output_length = 1000;
  small.Xor(0, 1000, 0, 0);
  small.expected_output = small.source;

  const struct { const char* name; Script script; int ending; } kCases[] = {
      {"a script that writes what it states", small, test::kCallAccepted},
      {"overlapping operations stating 4 GiB", overlapping, test::kCallRefused},
      {"operations beyond what a package may expand to", side_by_side, test::kCallRefused},
  };
  const Bytes vps = small.Build();
  ASSERT_TRUE(SaveFullPackage(Path("vps-1.vpu"), vps.data(), vps.size()));
  for (const auto& c : kCases) {
    const Bytes script = c.script.Build();
    DiffPackage vpsm;
    vpsm.old_length = static_cast<uint32_t>(vps.size());
    vpsm.new_length = static_cast<uint32_t>(script.size());
    vpsm.difference = MakeDifference(vps.data(), vps.size(), script.data(), script.size());
    ASSERT_TRUE(SaveDiffPackage(Path("vpsm-2.vpu"), vpsm));
    EXPECT_EQ(test::RunWithLittleMemory([&] {
                Bytes database;
                if (MakeVps(folder_.path(), 1, 2, log_, &database) == 0) return int{test::kCallAccepted};
                return log_.entries().back().text == "Error MakeVps PerformBufferTransformations"
                           ? int{test::kCallRefused}
                           : int{test::kFirstCallerEnding};  // refused before the script ran
              }),
              c.ending)
        << c.name;
  }
#endif
}

// Lengths a held payload may have, but memory cannot hold: the allocation fails inside the
// package code, which must turn it into a broken package instead of letting the engine die. A
// rebuilt full package is streamed instead: the same 64 MiB fit in the same little memory.
TEST_F(RebuildTest, MemoryThatRunsOutBreaksHeldPayloadsOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and an address-space limit";
#else
  constexpr uint32_t k16KiB = 16 << 10, k64KiB = 64 << 10, k64MiB = 64 << 20;
  // 64 MiB made of the old payload's first 16 KiB over and over: every byte backed, and within
  // deflate's window, so that level 9 makes short work of it.
  const Bytes old_payload = RandomBytes(k64KiB, 11);
  SaveSigned("old.vpu", old_payload);
  Bytes new_payload;
  new_payload.reserve(k64MiB);
  while (new_payload.size() < k64MiB) new_payload.insert(new_payload.end(), old_payload.begin(), old_payload.begin() + k16KiB);
  SaveSigned("publisher-new.vpu", new_payload);
  FileSignature new_signature;
  ASSERT_TRUE(ReadFileSignature(Path("publisher-new.vpu"), &new_signature));
  DiffPackage diff;
  diff.old_length = k64KiB;
  diff.new_length = k64MiB;
  std::copy(new_signature.field, new_signature.field + 40, diff.signature);
  Instructions repeated = Instructions().Op(kDiffOpCopy, k16KiB);
  for (uint32_t i = 1; i < k64MiB / k16KiB; ++i) repeated.Op(kDiffOpBackward, k16KiB).Varint(k16KiB);
  diff.difference = repeated.Varint(0).bytes;
  ASSERT_TRUE(SaveDiffPackage(Path("d.vpu"), diff));

  Script vps;
  vps.source = {1};
  vps.output_length = 1;
  vps.Xor(0, 1, 0, 0);
  vps.expected_output = vps.source;
  Script large;  // writes every byte of 64 MiB
  large.source = RandomBytes(k64KiB, 12);
  large.output_length = k64MiB;
  for (uint32_t at = 0; at < k64MiB; at += k64KiB) large.Xor(0, k64KiB, at, 0);
  const Bytes vps_bytes = vps.Build(), large_bytes = large.Build();
  ASSERT_TRUE(SaveFullPackage(Path("vps-1.vpu"), vps_bytes.data(), vps_bytes.size()));
  DiffPackage vpsm;
  vpsm.old_length = static_cast<uint32_t>(vps_bytes.size());
  vpsm.new_length = static_cast<uint32_t>(large_bytes.size());
  vpsm.difference = MakeDifference(vps_bytes.data(), vps_bytes.size(), large_bytes.data(), large_bytes.size());
  ASSERT_TRUE(SaveDiffPackage(Path("vpsm-2.vpu"), vpsm));

  const struct { const char* name; std::function<int()> call; int ending; } kCases[] = {
      {"a rebuilt full package", [&] {
         return int{RebuildFullPackage(Path("old.vpu"), Path("d.vpu"), Path("new.vpu")) ? test::kCallAccepted
                                                                                        : test::kCallRefused};
       }, test::kCallAccepted},
      {"a script's output", [&] {
         Bytes database;
         if (MakeVps(folder_.path(), 1, 2, log_, &database) == 0) return int{test::kCallAccepted};
         return log_.entries().back().text == "Error MakeVps PerformBufferTransformations" ? int{test::kCallRefused}
                                                                                          : int{test::kFirstCallerEnding};
       }, test::kCallRefused},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(test::RunWithLittleMemory(c.call, 16 << 20, /*end_at_failed_allocation=*/false), c.ending)
        << c.name;
  EXPECT_TRUE(test::ReadWholeFile(Path("new.vpu")) == test::ReadWholeFile(Path("publisher-new.vpu")));
#endif
}

// The new package is written while the display shows it busy: the difference's progress comes
// inside the mark, which is cleared however the writing ends; a rebuild refused before it writes
// anything shows no mark at all.
TEST_F(RebuildTest, TheDisplayIsBusyWhileTheRebuiltPackageIsWritten) {
  const Bytes a = RandomBytes(30000, 13), b = Edited(RandomBytes(30000, 13));
  SaveSigned("old.vpu", a);
  SaveSigned("publisher-b.vpu", b);
  SaveDiff("d.vpu", a, b, "publisher-b.vpu");
  SaveDiff("short.vpu", a, b, "publisher-b.vpu");
  DiffPackage short_diff;
  ASSERT_TRUE(LoadDiffPackage(Path("short.vpu"), &short_diff));
  short_diff.new_length += 1;  // one byte more than the instructions produce
  ASSERT_TRUE(SaveDiffPackage(Path("short.vpu"), short_diff));
  // Instructions followed by 2 MiB that no command reads, in a stream whose check fails: the
  // commands are all read long before the end of the stream shows it broken.
  DiffPackage padded;
  ASSERT_TRUE(LoadDiffPackage(Path("d.vpu"), &padded));
  padded.difference.resize(padded.difference.size() + (2 << 20), 0x5A);
  ASSERT_TRUE(SaveDiffPackage(Path("bad-check.vpu"), padded));
  std::string bad_check = test::ReadWholeFile(Path("bad-check.vpu"));
  bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
  ASSERT_TRUE(test::WriteWholeFile(Path("bad-check.vpu"), bad_check));
  ASSERT_TRUE(SaveFullPackage(Path("unsigned.vpu"), a.data(), a.size()));
  ASSERT_TRUE(std::filesystem::create_directory(Path("taken.vpu")));  // a folder where the package should go

  const struct { const char* name; const char* old_name; const char* diff_name; std::string new_path; bool ok; std::vector<std::string> events; } kCases[] = {
      {"written", "old.vpu", "d.vpu", Path("new.vpu"), true, {"busy, no file", "started", "rebuilt", "idle, file"}},
      {"the package cannot be created", "old.vpu", "d.vpu", Path("taken.vpu"), false, {"busy, no file", "idle, no file"}},
      {"an unsigned old package", "unsigned.vpu", "d.vpu", Path("new2.vpu"), false, {}},
      {"a difference producing less than it states", "old.vpu", "short.vpu", Path("new3.vpu"), false, {}},
      {"a difference whose stream's check fails", "old.vpu", "bad-check.vpu", Path("new4.vpu"), false, {}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> events;
    RebuildProgress progress;
    progress.diff = [&](int code, uint32_t) {
      if (code == 0) events.push_back("started");
      if (code == 2) events.push_back("rebuilt");
    };
    progress.saving = [&](bool busy) {
      events.push_back(std::string(busy ? "busy" : "idle") +
                       (std::filesystem::is_regular_file(c.new_path) ? ", file" : ", no file"));
    };
    EXPECT_EQ(RebuildFullPackage(Path(c.old_name), Path(c.diff_name), c.new_path, progress), c.ok) << c.name;
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(std::filesystem::is_regular_file(c.new_path), c.ok) << c.name;
    EXPECT_EQ(test::TemporaryRebuildFiles(folder_.path()), std::vector<std::string>()) << c.name;
  }
}

// One address per thread, in every build (the win32 thread model has no std::this_thread).
const void* ThreadMarker() {
  static thread_local char marker;
  return &marker;
}

TEST(StartBeside, RunsOnTheWaitingThreadWhenNoThreadStarts) {
  int runs = 0;
  auto task = [&] {
    ++runs;
    return ThreadMarker();
  };
  auto no_thread = [](auto&) -> BesideResult<const void*> {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  auto deferred = StartBeside(task, no_thread);
  EXPECT_EQ(runs, 0);  // not before its result is asked for
  EXPECT_EQ(deferred.get(), ThreadMarker());
  EXPECT_EQ(runs, 1);
}

#if VRQ_HAS_THREADS
TEST(StartBeside, RunsOnAThreadOfItsOwn) {
  EXPECT_NE(StartBeside([] { return ThreadMarker(); }).get(), ThreadMarker());
}
#else
TEST(StartBeside, RunsWhenItsResultIsAskedForWhereThreadsAreMissing) {
  int runs = 0;
  auto result = StartBeside([&] {
    ++runs;
    return ThreadMarker();
  });
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(result.get(), ThreadMarker());
  EXPECT_EQ(runs, 1);
}
#endif

TEST(ScopedWipe, ZeroesTheBufferOnEveryWayOut) {
  const Bytes zeros(3, 0);
  Bytes secret{1, 2, 3};
  { ScopedWipe wipe(secret); }
  EXPECT_EQ(secret, zeros);
  secret = {4, 5, 6};
  try {
    ScopedWipe wipe(secret);
    throw std::runtime_error("no memory");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(secret, zeros);
}

TEST(MakeVpsScript, RebuildsTheDatabaseWithItsCompressedBlocks) {
  // A database with a level-9 zlib block between scrambled-looking bytes.
  Bytes database = RandomBytes(70000, 6);
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "signature record " + std::to_string(i) + "\n";
  uLongf size = compressBound(text.size());
  Bytes block(size);
  compress2(block.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
  block.resize(size);
  database.insert(database.begin() + 1000, block.begin(), block.end());

  const Bytes script = MakeVpsScript(database);
  Bytes rebuilt;
  ASSERT_TRUE(PerformBufferTransformations(script.data(), script.size(), &rebuilt));
  EXPECT_TRUE(rebuilt == database);
  // The block travels inflated, so the script's source holds its text.
  EXPECT_NE(std::search(script.begin(), script.end(), text.begin(), text.begin() + 40), script.end());
  // and the rest scrambled: the database's own bytes are not there as they stand.
  EXPECT_EQ(std::search(script.begin(), script.end(), database.begin(), database.begin() + 64), script.end());
}

}  // namespace
}  // namespace vrq
