// Fetching and rebuilding one package: a chain of differences, its fall-back to the full
// package, broken files, and the parts that count as updated.
#include "update/package_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "base/file_listing.h"
#include "packages/vpu_package.h"
#include "publisher/diff_generator.h"
#include "publisher/dsa_sign.h"
#include "signature/file_signature.h"
#include "tests/native/demo_key.h"
#include "tests/native/folder_transport.h"
#include "tests/native/recording_progress.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

namespace fs = std::filesystem;
using test::FolderTransport;
using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

constexpr char kServer[] = "http://main/rx";
constexpr int kNews = 45;  // news409: the English interface's news package

std::vector<uint8_t> Payload(unsigned version) {
  // Versions share most bytes, as real ones do, so that the differences are small.
  std::mt19937 rng(7);
  std::vector<uint8_t> payload(30000);
  for (uint8_t& b : payload) b = static_cast<uint8_t>(rng());
  for (unsigned v = 2; v <= version; ++v)
    for (size_t i = v * 1000; i < v * 1000 + 300; ++i) payload[i] ^= static_cast<uint8_t>(v);
  payload.resize(payload.size() + version * 10, static_cast<uint8_t>(version));
  return payload;
}

int64_t SizeOf(const std::string& path) { return static_cast<int64_t>(fs::file_size(path)); }

// The 40 signature bytes as they stand in front of a file's trailer marker.
std::string TrailerField(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  return bytes.size() < 48 ? std::string() : bytes.substr(bytes.size() - 48, 40);
}

// A genuinely signed full package of `payload`, `size` bytes long like the one it stands in for:
// zeros after the stream, which no reader looks at, make up the difference.
void WriteSignedPackageOfSize(const std::string& path, const std::vector<uint8_t>& payload, int64_t size) {
  ASSERT_TRUE(SaveFullPackage(path, payload.data(), payload.size()));
  const int64_t padding = size - 48 - SizeOf(path);
  ASSERT_GE(padding, 0) << "the stand-in does not fit";
  test::WriteWholeFile(path, ReadWholeFile(path) + std::string(static_cast<size_t>(padding), '\0'));
  ASSERT_EQ(AppendTrailer(path, test::DemoKey()), "");
  ASSERT_EQ(SizeOf(path), size);
}

class PackageDownloadTest : public ::testing::Test {
 protected:
  PackageDownloadTest() {
    state_.SetLanguage(kLangEnglish);
    state_.DldSrc = kDldSrcInet;
    store_.requested_parts().ClearAll();
    store_.requested_parts().Set(kPartNews);
    downloader_.temp_folder = temp_.path();
    downloader_.retries = 0;
    downloader_.wait = [](uint32_t) {};
    downloader_.servers().random = [] { return 0; };
    downloader_.servers().SetPriorities("main");
    downloader_.servers().AddServer(kServersMain, ServerRecord{kServer, "s1", "", true});
    EXPECT_TRUE(downloader_.servers().SelectAny(false));
    transport_.Serve(kServer, server_.path());
    folders_.setup = setup_.path();

    // The server: the full package of 3 and the differences 3-2 and 2-1.
    for (unsigned v = 1; v <= 3; ++v) {
      const std::vector<uint8_t> payload = Payload(v);
      const std::string path = server_.File(FullPackageFileName("news409", v));
      EXPECT_TRUE(SaveFullPackage(path, payload.data(), payload.size()));
      EXPECT_EQ(AppendTrailer(path, test::DemoKey()), "");
      EXPECT_TRUE(ReadFileSignature(path, &signatures_[v]));
    }
    for (unsigned v = 2; v <= 3; ++v) MakeServedDiff(v, v - 1, v);
    auto info = std::make_unique<PkgInfo>();
    info->package = kNews;
    FileSignature signature;
    EXPECT_TRUE(ReadFileSignature(server_.File("news409-3.vpu"), &signature));
    std::copy(std::begin(signature.field), std::end(signature.field), info->signature);
    info->versions = {{3, static_cast<uint32_t>(SizeOf(server_.File("news409-3.vpu")))},
                      {2, static_cast<uint32_t>(SizeOf(server_.File("news409-3-2.vpu")))},
                      {1, static_cast<uint32_t>(SizeOf(server_.File("news409-2-1.vpu")))}};
    // The pin is the signature field the file carries, as its bytes stand.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info->signature), 40),
              TrailerField(server_.File("news409-3.vpu")));
    store_.package_infos[kNews] = std::move(info);
    // The client holds version 1, as the server made it.
    fs::copy_file(server_.File("news409-1.vpu"), setup_.File("news409-1.vpu"));
    fs::remove(server_.File("news409-1.vpu"));
    fs::remove(server_.File("news409-2.vpu"));
  }

  // The difference from `from` to `to`, carrying the signature of the full package `carried`.
  void MakeServedDiff(unsigned to, unsigned from, unsigned carried) {
    MakeServedDiff(to, from, Payload(to), signatures_[carried]);
  }
  // The difference from `from` to `new_payload`, served as the one to `to` and carrying `signature`.
  void MakeServedDiff(unsigned to, unsigned from, const std::vector<uint8_t>& new_payload,
                      const FileSignature& signature) {
    const std::vector<uint8_t> old_payload = Payload(from);
    DiffPackage diff;
    diff.old_length = static_cast<uint32_t>(old_payload.size());
    diff.new_length = static_cast<uint32_t>(new_payload.size());
    diff.difference = MakeDifference(old_payload.data(), old_payload.size(), new_payload.data(),
                                     new_payload.size());
    std::copy(std::begin(signature.field), std::end(signature.field), diff.signature);
    const std::string path = server_.File(DiffPackageFileName("news409", to, from));
    ASSERT_TRUE(SaveDiffPackage(path, diff));
    ASSERT_EQ(AppendTrailer(path, test::DemoKey()), "");
    // The part information describes the difference as served: it is taken whole, and only
    // what it rebuilds decides.
    if (PkgInfo* info = store_.package_infos[kNews].get())
      for (SubVersion& entry : info->versions)
        if (entry.version == from) entry.size = static_cast<uint32_t>(SizeOf(path));
  }

  // Version 3 with one byte changed: a package the publisher might have signed, but not the one
  // the part information pins.
  std::vector<uint8_t> OtherPayloadOf3() const {
    std::vector<uint8_t> payload = Payload(3);
    payload[100] ^= 0x01;
    return payload;
  }
  // Serves that package, of the pinned one's size, under the pinned one's name.
  void ServeOtherFullPackageOf3() {
    const std::string path = server_.File("news409-3.vpu");
    WriteSignedPackageOfSize(path, OtherPayloadOf3(), SizeOf(path));
    ASSERT_NE(TrailerField(path),
              std::string(reinterpret_cast<const char*>(store_.package_infos[kNews]->signature), 40));
  }
  // Serves a difference 3-2 that rebuilds that package, genuinely signed: it carries the
  // signature of the package as the rebuild saves it.
  void ServeDiffToOtherPackageOf3() {
    const std::string other = scratch_.File("other.vpu");
    const std::vector<uint8_t> payload = OtherPayloadOf3();
    ASSERT_TRUE(SaveFullPackage(other, payload.data(), payload.size()));
    ASSERT_EQ(AppendTrailer(other, test::DemoKey()), "");
    FileSignature signature;
    ASSERT_TRUE(ReadFileSignature(other, &signature));
    MakeServedDiff(3, 2, payload, signature);
  }

  void Damage(const std::string& name) {
    std::string bytes = ReadWholeFile(server_.File(name));
    bytes[bytes.size() / 2] ^= 0x40;
    test::WriteWholeFile(server_.File(name), bytes);
  }

  uint32_t Run() {
    UpdateContext context(state_, store_, downloader_, progress_, folders_);
    return DownloadAndRebuild(context);
  }

  std::vector<std::string> Fetched() const {
    std::vector<std::string> names;
    for (const std::string& url : transport_.requests) names.push_back(url.substr(sizeof kServer));
    return names;
  }
  std::vector<std::string> SetupFiles() const {
    std::vector<std::string> names = FilesInFolder(setup_.path());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Logged(int level, const std::string& text, size_t from = 0) const {
    const std::vector<LogEntry>& entries = log_.entries();
    for (size_t i = from; i < entries.size(); ++i)
      if (entries[i].level == level && entries[i].category == cat::package && entries[i].text == text)
        return true;
    return false;
  }
  bool ServersFullIsInPlace() const {
    return ReadWholeFile(setup_.File("news409-3.vpu")) == ReadWholeFile(server_.File("news409-3.vpu"));
  }

  TempFolder server_, setup_, temp_, scratch_;
  FileSignature signatures_[4];  // of each version's full package
  SetupLog log_;
  SGW32P state_{log_};
  PackageStore store_;
  FolderTransport transport_;
  Downloader downloader_{log_, transport_};
  test::RecordingProgress progress_;
  UpdateFolders folders_;
};

TEST_F(PackageDownloadTest, AChainOfDifferencesRebuildsTheServersFullPackage) {
  // What a rebuild killed last time left beside its package goes before the chain is rebuilt.
  WriteWholeFile(setup_.File("news409-2.vpu.1.old"), "raw payload of a killed rebuild");
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"news409-2-1.vpu", "news409-3-2.vpu"}));
  EXPECT_EQ(SetupFiles(), std::vector<std::string>{"news409-3.vpu"});
  EXPECT_TRUE(ServersFullIsInPlace());
  EXPECT_EQ(progress_.totals, std::vector<int64_t>{SizeOf(server_.File("news409-2-1.vpu")) +
                                                   SizeOf(server_.File("news409-3-2.vpu"))});
  EXPECT_TRUE(store_.updated_parts.Test(kPartNews));
  EXPECT_EQ(store_.updated_parts.CountSet(), 1u);
  EXPECT_TRUE(state_.m_bSomethingDone);
  EXPECT_TRUE(Logged(lvl::nrm, "DldPackage: " + setup_.File("news409-2-1.vpu") + ", returned 0x00000000"));
}

// How the second step fails: missing on the server, broken in transit, rebuilding into
// something that is not the package it claims, or into a signed package that is not the one
// the part information pins.
class FallbackTest : public PackageDownloadTest, public ::testing::WithParamInterface<int> {};

TEST_P(FallbackTest, AFailedStepFallsBackToTheFullPackage) {
  switch (GetParam()) {
    case 0: fs::remove(server_.File("news409-3-2.vpu")); break;
    case 1: Damage("news409-3-2.vpu"); break;
    case 2: MakeServedDiff(3, 2, 2); break;
    case 3: ServeDiffToOtherPackageOf3(); break;
  }
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"news409-2-1.vpu", "news409-3-2.vpu", "news409-3.vpu"}));
  EXPECT_TRUE(Logged(lvl::vrb, "Diff ok, created: news409-2.vpu"));
  EXPECT_TRUE(Logged(lvl::min, "ERROR: Diff news409-3-2 failed"));
  EXPECT_EQ(SetupFiles(), std::vector<std::string>{"news409-3.vpu"});
  EXPECT_TRUE(ServersFullIsInPlace());
  // The display learns the new total: the full package alone.
  ASSERT_EQ(progress_.totals.size(), 2u);
  EXPECT_EQ(progress_.totals[1], SizeOf(server_.File("news409-3.vpu")));
  EXPECT_TRUE(store_.updated_parts.Test(kPartNews));
}

INSTANTIATE_TEST_SUITE_P(MissingDamagedOrWrong, FallbackTest, ::testing::Values(0, 1, 2, 3));

// A signed package of the right size is still refused when it is not the pinned one, fetched
// whole or rebuilt, and nothing of it stays.
TEST_F(PackageDownloadTest, OnlyThePinnedFullPackageIsTaken) {
  const struct {
    const char* how;
    bool from_differences;
    std::vector<std::string> fetched;
    std::vector<std::string> left;
  } kCases[] = {
      {"fetched whole", false, {"news409-3.vpu"}, {}},
      {"rebuilt, then fetched whole", true,
       {"news409-2-1.vpu", "news409-3-2.vpu", "news409-3.vpu"}, {"news409-2.vpu"}},
  };
  const std::string genuine = ReadWholeFile(server_.File("news409-3.vpu"));
  const std::string genuine_diff = ReadWholeFile(server_.File("news409-3-2.vpu"));
  const std::string installed = ReadWholeFile(setup_.File("news409-1.vpu"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.how);
    test::WriteWholeFile(server_.File("news409-3.vpu"), genuine);
    test::WriteWholeFile(server_.File("news409-3-2.vpu"), genuine_diff);
    for (const std::string& name : FilesInFolder(setup_.path())) fs::remove(setup_.File(name));
    if (c.from_differences) {
      test::WriteWholeFile(setup_.File("news409-1.vpu"), installed);
      ServeDiffToOtherPackageOf3();
    }
    ServeOtherFullPackageOf3();
    transport_.requests.clear();
    const size_t from = log_.entries().size();

    EXPECT_EQ(Run(), 0x20000011u);
    EXPECT_EQ(Fetched(), c.fetched);
    EXPECT_TRUE(Logged(lvl::nrm, "DldPackage: " + setup_.File("news409-3.vpu") + ", returned 0x20000011", from));
    EXPECT_EQ(SetupFiles(), c.left);
    EXPECT_FALSE(store_.updated_parts.Test(kPartNews));
  }
}

TEST_F(PackageDownloadTest, ABrokenDifferenceAndABrokenFullPackageEndTheRunWithNothingHalfBuilt) {
  Damage("news409-2-1.vpu");
  Damage("news409-3.vpu");
  const std::string installed = ReadWholeFile(setup_.File("news409-1.vpu"));
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(Run(), 0x20000011u);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"news409-2-1.vpu", "news409-3.vpu"}));
  EXPECT_TRUE(Logged(lvl::min, "ERROR: Diff news409-2-1 failed"));
  EXPECT_TRUE(Logged(lvl::nrm, "DldPackage: " + setup_.File("news409-3.vpu") + ", returned 0x20000011"));
  // Neither broken file stays; the old full package, which the chain started from, does.
  EXPECT_EQ(SetupFiles(), std::vector<std::string>{"news409-1.vpu"});
  EXPECT_EQ(ReadWholeFile(setup_.File("news409-1.vpu")), installed);
  EXPECT_FALSE(store_.updated_parts.Test(kPartNews));
}

TEST_F(PackageDownloadTest, APackageThatNeedsNothingOnlyLosesItsObsoleteFiles) {
  fs::copy_file(server_.File("news409-3.vpu"), setup_.File("news409-3.vpu"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(transport_.requests.empty());
  EXPECT_EQ(SetupFiles(), std::vector<std::string>{"news409-3.vpu"});
  EXPECT_EQ(store_.updated_parts.CountSet(), 0u);
  EXPECT_FALSE(state_.m_bSomethingDone);
}

TEST_F(PackageDownloadTest, APlannedPackageWithoutADescriptionIsBroken) {
  store_.package_infos[kNews].reset();
  EXPECT_EQ(Run(), 0x20000011u);
  EXPECT_TRUE(transport_.requests.empty());
}

TEST_F(PackageDownloadTest, AChainTakesAtMostOneHundredStepsInOneRun) {
  // Versions 1 to 102 (102 current) with a difference between each neighbour; the client holds
  // version 1: 101 steps to go.
  constexpr unsigned kNewest = 102;
  const auto payload = [](unsigned v) {
    std::vector<uint8_t> bytes(512, static_cast<uint8_t>(v));
    bytes[v] = 0xFF;
    return bytes;
  };
  fs::remove_all(server_.path() + "/");
  fs::create_directories(server_.path());
  fs::remove(setup_.File("news409-1.vpu"));
  std::vector<FileSignature> signatures(kNewest + 1);
  for (unsigned v = 1; v <= kNewest; ++v) {
    const std::vector<uint8_t> bytes = payload(v);
    const std::string path = server_.File(FullPackageFileName("news409", v));
    ASSERT_TRUE(SaveFullPackage(path, bytes.data(), bytes.size()));
    ASSERT_EQ(AppendTrailer(path, test::DemoKey()), "");
    ASSERT_TRUE(ReadFileSignature(path, &signatures[v]));
  }
  auto info = std::make_unique<PkgInfo>();
  info->package = kNews;
  std::copy(std::begin(signatures[kNewest].field), std::end(signatures[kNewest].field), info->signature);
  info->versions.push_back({kNewest, static_cast<uint32_t>(SizeOf(server_.File("news409-66.vpu")))});
  for (unsigned v = kNewest; v > 1; --v) {
    const std::vector<uint8_t> older = payload(v - 1), newer = payload(v);
    DiffPackage diff;
    diff.old_length = static_cast<uint32_t>(older.size());
    diff.new_length = static_cast<uint32_t>(newer.size());
    diff.difference = MakeDifference(older.data(), older.size(), newer.data(), newer.size());
    std::copy(std::begin(signatures[v].field), std::end(signatures[v].field), diff.signature);
    const std::string path = server_.File(DiffPackageFileName("news409", v, v - 1));
    ASSERT_TRUE(SaveDiffPackage(path, diff));
    ASSERT_EQ(AppendTrailer(path, test::DemoKey()), "");
    info->versions.push_back({v - 1, static_cast<uint32_t>(SizeOf(path))});
  }
  store_.package_infos[kNews] = std::move(info);
  fs::copy_file(server_.File("news409-1.vpu"), setup_.File("news409-1.vpu"));

  EXPECT_EQ(Run(), 0u);
  const std::vector<std::string> fetched = Fetched();
  ASSERT_EQ(fetched.size(), 100u);
  EXPECT_EQ(fetched.front(), "news409-2-1.vpu");
  EXPECT_EQ(fetched.back(), DiffPackageFileName("news409", 101, 100));
  // The step to the current version is left for the next run; what was built is older than
  // the current version and goes with the obsolete files.
  EXPECT_EQ(SetupFiles(), std::vector<std::string>{});
  EXPECT_TRUE(store_.updated_parts.Test(kPartNews));
}

TEST(UpdatedParts, EachPackageCountsForOnePartWhenThatIsRequested) {
  constexpr int kSetif = 0, kSetup = 1, kCore = 2, kVps = 42, kVpsm = 43, kNews405 = 44, kNews409 = 45;
  constexpr unsigned kProgram = 1, kVpsBit = 2, kNewsBit = 4, kSetupBit = 8;
  const struct { int package; unsigned requested; uint16_t language; int part; } kCases[] = {
      {kNews405, kNewsBit, 0x41b, kPartNews},
      {kNews409, kNewsBit, 0x407, kPartNews},
      {kNews409, kNewsBit | kProgram, 0x41b, kPartProgram},  // not the interface's news
      {kNews405, kNewsBit, 0x409, -1},
      {kVps, kVpsBit, 0x409, kPartVps},
      {kVpsm, kVpsBit | kProgram, 0x409, kPartVps},
      {kVpsm, kProgram, 0x409, kPartProgram},
      {kSetup, kProgram, 0x409, kPartSetup},
      {kSetif, kProgram | kSetupBit, 0x409, kPartSetup},
      {kSetup, kSetupBit, 0x409, -1},  // the setup bit follows the program request
      {kCore, kProgram, 0x409, kPartProgram},
      {kCore, kVpsBit | kNewsBit | kSetupBit, 0x409, -1},
  };
  for (const auto& c : kCases) {
    FileBitmap requested(kPartRecordCount, false);
    for (int part = 0; part < kPartRecordCount; ++part)
      if (c.requested & (1u << part)) requested.Set(part);
    EXPECT_EQ(UpdatedPartOfPackage(c.package, requested, c.language), c.part)
        << c.package << " " << c.requested << " " << c.language;
  }
}

}  // namespace
}  // namespace vrq
