// The portable pieces of program installation: hot-fix files, files out of a payload as it
// passes, and the order in which fetched parts are applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "packages/vpu_package.h"
#include "publisher/dsa_sign.h"
#include "tests/native/demo_key.h"
#include "tests/native/temp_folder.h"
#include "update/apply_parts.h"
#include "update/extract_one_file.h"
#include "update/perma_patch.h"
#include "update/virus_database.h"

namespace vrq {
namespace {

using test::DemoKey;
using test::PathExists;
using test::ReadWholeFile;
using test::WriteWholeFile;

// The digest of "patched content\n", computed with md5sum.
constexpr char kPatchedDigest[] = "218f532340da3bcba8635778e27e057f";

TEST(PermaPatch, VouchesOnlyForASignedFileNamingThisBuildProductAndContent) {
  test::TempFolder folder;
  const std::string file = folder.File("rxhBase.dll");
  WriteWholeFile(file, "patched content\n");
  const std::string actual = DigestHex(DigestFileRange(file, 0, 0));
  ASSERT_EQ(actual, kPatchedDigest);

  const struct {
    const char* description;
    std::string text;
    bool sign;
    bool vouches;
  } cases[] = {
      {"this build", "[PermaPatch]\r\nBuild=549\r\nMD5=" + actual + "\r\nProduct=rx_pro\r\n", true, true},
      {"product and digest in other case",
       "[PermaPatch]\r\nProduct=RX_PRO\r\nBuild=549\r\nMD5=218F532340DA3BCBA8635778E27E057F\r\n", true,
       true},
      {"an older build", "[PermaPatch]\r\nBuild=548\r\nMD5=" + actual + "\r\nProduct=rx_pro\r\n", true, false},
      {"no build", "[PermaPatch]\r\nMD5=" + actual + "\r\nProduct=rx_pro\r\n", true, false},
      {"another product", "[PermaPatch]\r\nBuild=549\r\nMD5=" + actual + "\r\nProduct=rx_std\r\n", true, false},
      {"another content",
       "[PermaPatch]\r\nBuild=549\r\nMD5=218f532340da3bcba8635778e27e057e\r\nProduct=rx_pro\r\n", true,
       false},
      {"a digest cut short", "[PermaPatch]\r\nBuild=549\r\nMD5=218f5323\r\nProduct=rx_pro\r\n", true, false},
      {"another section", "[Patch]\r\nBuild=549\r\nMD5=" + actual + "\r\nProduct=rx_pro\r\n", true, false},
      {"unsigned", "[PermaPatch]\r\nBuild=549\r\nMD5=" + actual + "\r\nProduct=rx_pro\r\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string sum = file + ".sum";
    WriteWholeFile(sum, c.text);
    if (c.sign) {
      ASSERT_EQ(AppendTextSignature(sum, DemoKey()), "");
    }
    EXPECT_EQ(PermaPatchVouchesFor(sum, file, SGW32P::kProductCode, SGW32P::Build()), c.vouches);
  }
}

TEST(PermaPatch, SignedFileChangedAfterwardsOrFileGoneVouchesForNothing) {
  test::TempFolder folder;
  const std::string file = folder.File("rxhBase.dll");
  const std::string sum = file + ".sum";
  WriteWholeFile(file, "patched content\n");
  WriteWholeFile(sum, std::string("[PermaPatch]\r\nBuild=549\r\nMD5=") + kPatchedDigest +
                          "\r\nProduct=rx_pro\r\n");
  ASSERT_EQ(AppendTextSignature(sum, DemoKey()), "");
  ASSERT_TRUE(PermaPatchVouchesFor(sum, file, "rx_pro", 549));

  const std::string signed_text = ReadWholeFile(sum);
  std::string edited = signed_text;
  edited.replace(edited.find("549"), 3, "550");
  WriteWholeFile(sum, edited);
  EXPECT_FALSE(PermaPatchVouchesFor(sum, file, "rx_pro", 550));

  WriteWholeFile(sum, signed_text);
  std::remove(file.c_str());
  EXPECT_FALSE(PermaPatchVouchesFor(sum, file, "rx_pro", 549));
}

// The stock-taking reads each file's digest once and hands it on: an unreadable file's sixteen
// zero bytes vouch for nothing, even against a hot fix that names them.
TEST(PermaPatch, AGivenDigestIsCheckedAndZerosVouchForNothing) {
  test::TempFolder folder;
  const std::string sum = folder.File("rxhBase.dll.sum");
  const std::string zeros(32, '0');
  for (const std::string& md5 : {std::string(kPatchedDigest), zeros}) {
    WriteWholeFile(sum, "[PermaPatch]\r\nBuild=549\r\nMD5=" + md5 + "\r\nProduct=rx_pro\r\n");
    ASSERT_EQ(AppendTextSignature(sum, DemoKey()), "");
    Md5Digest digest{};
    EXPECT_FALSE(PermaPatchVouchesForDigest(sum, digest, "rx_pro", 549)) << md5;
    const std::string text = "patched content\n";
    digest = DigestBuffer(text.data(), text.size());
    EXPECT_EQ(PermaPatchVouchesForDigest(sum, digest, "rx_pro", 549), md5 != zeros) << md5;
  }
}

// Records what a splitter hands on: the calls in order and each range's bytes and pieces.
struct SplitRecord {
  std::string events;  // "b2 e2 b0 ..." for begin and end of ranges by index
  std::vector<std::string> bytes;
  std::vector<std::vector<size_t>> pieces;
  int refuse_piece_after = -1;  // pieces accepted before one is refused (-1: none)

  explicit SplitRecord(size_t ranges) : bytes(ranges), pieces(ranges) {}
  RangeCalls Calls() {
    RangeCalls calls;
    calls.begin = [this](size_t i) {
      events += "b" + std::to_string(i) + " ";
      return true;
    };
    calls.piece = [this](size_t i, const uint8_t* data, size_t size) {
      if (refuse_piece_after == 0) return false;
      if (refuse_piece_after > 0) --refuse_piece_after;
      bytes[i].append(reinterpret_cast<const char*>(data), size);
      pieces[i].push_back(size);
      return true;
    };
    calls.end = [this](size_t i) {
      events += "e" + std::to_string(i) + " ";
      return true;
    };
    return calls;
  }
};

std::vector<uint8_t> NumberedPayload(size_t size) {
  std::vector<uint8_t> payload(size);
  for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return payload;
}

// Feeds `payload` in blocks of `block` bytes, then finishes.
bool Split(PayloadSplitter& splitter, const std::vector<uint8_t>& payload, size_t block) {
  for (size_t at = 0; at < payload.size(); at += block)
    if (!splitter.Take(payload.data() + at, std::min(block, payload.size() - at))) return false;
  return splitter.Finish();
}

std::string Bytes(const std::vector<uint8_t>& payload, uint32_t offset, uint32_t size) {
  return std::string(payload.begin() + offset, payload.begin() + offset + size);
}

TEST(PayloadSplitter, OneRangeGetsExactlyItsBytesInPiecesCutFromItsOwnStart) {
  const std::vector<uint8_t> payload = NumberedPayload(3 * kExtractPieceBytes + 1000);
  const uint32_t end = static_cast<uint32_t>(payload.size());
  const struct {
    uint32_t offset, size;
    std::vector<size_t> pieces;  // when the payload comes whole
  } cases[] = {
      {end - 10, 10, {10}},
      {end, 0, {}},  // an empty file at the very end is still a file: no piece at all
      {5, 2 * kExtractPieceBytes, {kExtractPieceBytes, kExtractPieceBytes}},
      {0, end, {kExtractPieceBytes, kExtractPieceBytes, kExtractPieceBytes, 1000}},
  };
  for (const auto& c : cases) {
    for (size_t block : {payload.size(), size_t{1} << 20, kExtractPieceBytes + 3, size_t{4093}}) {
      SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size << " in blocks of " << block);
      SplitRecord record(1);
      PayloadSplitter splitter({{c.offset, c.size}}, record.Calls());
      ASSERT_TRUE(Split(splitter, payload, block));
      EXPECT_EQ(record.events, "b0 e0 ");
      EXPECT_EQ(record.bytes[0], Bytes(payload, c.offset, c.size));
      if (block >= payload.size()) {
        EXPECT_EQ(record.pieces[0], c.pieces);
      }
      size_t done = 0;
      for (size_t piece : record.pieces[0]) {
        EXPECT_LE(done % kExtractPieceBytes + piece, kExtractPieceBytes) << "crosses a piece";
        done += piece;
      }
      EXPECT_EQ(splitter.current(), -1);
    }
  }
}

// The rows of a table in any order, with gaps, empty files and files side by side: one pass
// serves them all in payload order, each ended before the next begins.
TEST(PayloadSplitter, RangesInAnyOrderAreServedInPayloadOrderInOnePass) {
  const std::vector<uint8_t> payload = NumberedPayload(5 * kExtractPieceBytes);
  const std::vector<FileRange> ranges = {
      {3 * kExtractPieceBytes, kExtractPieceBytes + 17},  // 0
      {100, 50},                                          // 1
      {150, 0},                                           // 2: empty, between 1 and 3
      {150, 2 * kExtractPieceBytes},                      // 3: right after 1
      {5 * kExtractPieceBytes, 0},                        // 4: empty, at the very end
      {0, 0},                                             // 5: empty, at the start
      {5 * kExtractPieceBytes - 1, 1},                    // 6: the last byte
  };
  for (size_t block : {payload.size(), size_t{1}, size_t{4093}, kExtractPieceBytes}) {
    SCOPED_TRACE(block);
    SplitRecord record(ranges.size());
    PayloadSplitter splitter(ranges, record.Calls());
    ASSERT_EQ(splitter.overlapping(), -1);
    ASSERT_TRUE(Split(splitter, payload, block));
    EXPECT_EQ(record.events, "b5 e5 b1 e1 b2 e2 b3 e3 b0 e0 b6 e6 b4 e4 ");
    for (size_t i = 0; i < ranges.size(); ++i)
      EXPECT_EQ(record.bytes[i], Bytes(payload, ranges[i].offset, ranges[i].size)) << i;
  }
}

TEST(PayloadSplitter, ARangeOutsideThePayloadNeverEndsAndIsTheOneAtHand) {
  const std::vector<uint8_t> payload = NumberedPayload(2 * kExtractPieceBytes);
  const uint32_t end = static_cast<uint32_t>(payload.size());
  const struct {
    uint32_t offset, size;
    const char* events;  // the outside range is index 1, after a good one
  } cases[] = {
      {end - 9, 10, "b0 e0 b1 "},  // begun, never ended
      {end + 1, 0, "b0 e0 "},
      {end, 1, "b0 e0 b1 "},
      {0xFFFFFFF0u, 0x20, "b0 e0 "},  // would wrap around in 32 bits
      {10, 0xFFFFFFFFu, "b0 e0 b1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
    SplitRecord record(2);
    PayloadSplitter splitter({{0, 10}, {c.offset, c.size}}, record.Calls());
    if (c.offset < 10) {
      // Sharing bytes with row 0: refused before anything is handed on.
      EXPECT_EQ(splitter.overlapping(), 1);
      EXPECT_FALSE(splitter.Take(payload.data(), payload.size()));
      EXPECT_EQ(record.events, "");
      continue;
    }
    EXPECT_FALSE(Split(splitter, payload, 1000));
    EXPECT_EQ(record.events, c.events);
    EXPECT_EQ(splitter.current(), 1);
  }
}

TEST(PayloadSplitter, RangesSharingBytesAreRefusedBeforeAnythingIsHandedOn) {
  const struct {
    std::vector<FileRange> ranges;
    int overlapping;
  } cases[] = {
      {{{0, 10}, {9, 5}}, 1},
      {{{20, 10}, {0, 21}}, 0},       // out of order: the later in payload order is named
      {{{0, 10}, {0, 10}}, 1},        // the same bytes twice
      {{{0, 10}, {5, 0}}, 1},         // an empty file inside another's bytes
      {{{0, 10}, {10, 0}, {10, 3}}, -1},  // side by side
      {{{0, 0}, {0, 0}, {0, 4}}, -1},     // empty files at the same place
  };
  const std::vector<uint8_t> payload = NumberedPayload(100);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ranges.size() << " ranges, " << c.overlapping);
    SplitRecord record(c.ranges.size());
    PayloadSplitter splitter(c.ranges, record.Calls());
    EXPECT_EQ(splitter.overlapping(), c.overlapping);
    EXPECT_EQ(Split(splitter, payload, 7), c.overlapping < 0);
    if (c.overlapping >= 0) {
      EXPECT_EQ(record.events, "");
    }
  }
}

TEST(PayloadSplitter, ARefusedCallStopsThePassAtItsRange) {
  const std::vector<uint8_t> payload = NumberedPayload(4 * kExtractPieceBytes);
  SplitRecord record(2);
  record.refuse_piece_after = 2;
  PayloadSplitter splitter({{10, 10}, {100, 3 * kExtractPieceBytes}}, record.Calls());
  EXPECT_FALSE(splitter.Take(payload.data(), payload.size()));
  EXPECT_EQ(record.events, "b0 e0 b1 ");
  EXPECT_EQ(record.pieces[1], std::vector<size_t>{kExtractPieceBytes});
  EXPECT_EQ(splitter.current(), 1);

  // A refused end stops the pass too, before the next range begins.
  SplitRecord other(2);
  RangeCalls calls = other.Calls();
  std::string events;
  calls.begin = [&](size_t i) { events += "b" + std::to_string(i); return true; };
  calls.end = [&](size_t i) { events += "e" + std::to_string(i); return false; };
  PayloadSplitter stopping({{0, 1}, {1, 1}}, calls);
  EXPECT_FALSE(stopping.Take(payload.data(), payload.size()));
  EXPECT_EQ(events, "b0e0");
  EXPECT_EQ(stopping.current(), 0);
}

TEST(ApplyParts, SetupProgramNewsThenVirusDatabaseStoppingAtTheFirstFailure) {
  std::string order;
  std::vector<int> told;
  uint32_t failing = 0;  // the part whose applier fails, as a kPartBit value + 1
  auto applier = [&](int part, char letter) {
    return [&, part, letter] {
      order += letter;
      return failing == static_cast<uint32_t>(part + 1) ? 0x20000011u : 0u;
    };
  };
  const PartAppliers appliers{applier(kPartBitSetup, 's'), applier(kPartBitProgram, 'p'),
                              applier(kPartBitNews, 'n'), applier(kPartBitVps, 'v')};
  const ProgressCallback progress = [&](int code, int64_t, const std::string&) {
    told.push_back(code);
    return 0;
  };

  FileBitmap all(kPartCount, true);
  EXPECT_EQ(ApplyParts(all, appliers, progress), 0u);
  EXPECT_EQ(order, "spnv");
  EXPECT_EQ(told, std::vector<int>{kProgressOverallDone});

  FileBitmap some(kPartCount, false);
  some.Set(kPartBitVps);
  some.Set(kPartBitProgram);
  order.clear();
  told.clear();
  EXPECT_EQ(ApplyParts(some, appliers, progress), 0u);
  EXPECT_EQ(order, "pv");

  order.clear();
  told.clear();
  failing = kPartBitProgram + 1;
  EXPECT_EQ(ApplyParts(all, appliers, progress), 0x20000011u);
  EXPECT_EQ(order, "sp");
  EXPECT_TRUE(told.empty());
}

TEST(VirusDatabase, TheAnnouncementEventIsGlobalFromWindows2000AndCarriesTheOemId) {
  const std::string long_id(200, 'x');
  const struct {
    uint32_t os_flags;
    std::string oem_id;
    std::string name;
  } cases[] = {
      {kOsWin9x | kOsWin98, "", "vpsNew.sig"},
      {kOsNt | kOsNt4, "ABC", "vpsNew.sigABC"},
      {kOsNt | kOsWin2000, "", "Global\\vpsNew.sig"},
      {kOsNt | kOsWinXpOrLater, "ABC", "Global\\vpsNew.sigABC"},
      // The components that create the event have room for 127 characters.
      {kOsNt | kOsWinXpOrLater, long_id, "Global\\vpsNew.sig" + long_id.substr(0, 110)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VpsEventName(c.os_flags, c.oem_id), c.name);
  }
}

}  // namespace
}  // namespace vrq
