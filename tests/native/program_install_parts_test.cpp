// The portable pieces of program installation: hot-fix files, one file out of a payload and
// the order in which fetched parts are applied.
#include <gtest/gtest.h>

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

TEST(ExtractOneFile, HandsOnExactlyTheRangeInPiecesAndRefusesOneOutsideThePayload) {
  std::vector<uint8_t> payload(3 * kExtractPieceBytes + 1000);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  std::string written;
  std::vector<size_t> pieces;
  const PieceWriter collect = [&](const uint8_t* data, size_t size) {
    written.append(reinterpret_cast<const char*>(data), size);
    pieces.push_back(size);
    return true;
  };
  const uint32_t end = static_cast<uint32_t>(payload.size());

  const struct {
    uint32_t offset, size;
    std::vector<size_t> pieces;
  } inside[] = {
      {end - 10, 10, {10}},
      {end, 0, {}},  // an empty file at the very end is still a file: no piece at all
      {5, 2 * kExtractPieceBytes, {kExtractPieceBytes, kExtractPieceBytes}},
      {0, end, {kExtractPieceBytes, kExtractPieceBytes, kExtractPieceBytes, 1000}},
  };
  for (const auto& c : inside) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
    written.clear();
    pieces.clear();
    ASSERT_TRUE(ExtractOneFile(payload, c.offset, c.size, collect));
    EXPECT_EQ(written, std::string(payload.begin() + c.offset, payload.begin() + c.offset + c.size));
    EXPECT_EQ(pieces, c.pieces);
  }

  const struct {
    uint32_t offset, size;
  } outside[] = {{end - 9, 10}, {end + 1, 0}, {0, end + 1}, {0xFFFFFFF0u, 0x20}, {10, 0xFFFFFFFFu}};
  for (const auto& c : outside) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
    pieces.clear();
    EXPECT_FALSE(ExtractOneFile(payload, c.offset, c.size, collect));
    EXPECT_TRUE(pieces.empty()) << "refused before anything was written";
  }

  // A failed write stops the extraction at once.
  int calls = 0;
  EXPECT_FALSE(ExtractOneFile(payload, 0, end, [&](const uint8_t*, size_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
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
