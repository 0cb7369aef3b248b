// The publisher's installers made from the product's release folders: the program in front
// unchanged, a payload the installer program accepts, the engine signed as the servers carry
// it, and exactly the files the engine's installation from the installer reads.
#include "publisher/installer_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "publisher/file_bytes.h"
#include "publisher/release.h"
#include "signature/file_signature.h"
#include "signature/installer_payload.h"
#include "tests/native/demo_key.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::TempFolder;

// Folder holding the release folders "A" and "B", taken from the build definition VRQ_RELEASE_DIR.
const std::string kReleases = VRQ_RELEASE_DIR;
// Text written as the stub file; every built installer must begin with exactly these bytes.
const std::string kStubText = "MZ stands for the installer program";

// A built installer: its bytes, its parsed payload, and each payload entry's bytes keyed by entry
// name.
struct Built {
  std::vector<uint8_t> bytes;
  InstallerContents contents;
  std::map<std::string, std::vector<uint8_t>> files;
};

// An empty string from BuildInstaller means success. The checks use EXPECT, so a failure here is
// reported and the test goes on with whatever was read.
Built Make(InstallerKind kind, const std::string& version, const TempFolder& scratch) {
  const std::string stub = scratch.File("stub.exe");
  EXPECT_TRUE(test::WriteWholeFile(stub, kStubText));
  InstallerRequest request;
  request.kind = kind;
  request.release_folder = kReleases + "/" + version;
  request.stub = stub;
  request.output = scratch.File("setup.exe");
  EXPECT_EQ(BuildInstaller(request, test::DemoKey()), "");
  Built built;
  EXPECT_TRUE(ReadFileBytes(request.output, &built.bytes));
  MemoryStream stream(built.bytes.data(), built.bytes.size());
  EXPECT_EQ(ReadInstallerPayload(stream, &built.contents), InstallerCheck::kOk);
  // Entry offsets count from the start of the whole installer, stub included, so each file is cut
  // straight from `bytes`.
  for (const InstallerEntry& entry : built.contents.entries)
    built.files[entry.name].assign(built.bytes.begin() + entry.offset,
                                   built.bytes.begin() + entry.offset + entry.size);
  return built;
}

// Entry names as a set, so comparisons ignore payload order.
std::set<std::string> Names(const Built& built) {
  std::set<std::string> names;
  for (const auto& file : built.files) names.insert(file.first);
  return names;
}

TEST(InstallerBuilder, AWebInstallerCarriesTheSignedEngineAndTheServerLists) {
  TempFolder scratch;
  const Built built = Make(InstallerKind::kWeb, "A", scratch);
  EXPECT_EQ(std::string(built.bytes.begin(), built.bytes.begin() + kStubText.size()), kStubText);
  EXPECT_EQ(built.contents.flags, 0u);
  EXPECT_EQ(Names(built), (std::set<std::string>{"servers.def", "servers_mirror.def", "setup_rx_pro.exe"}));
  // The carried engine must be the release's engine followed by exactly kTrailerLength signature
  // bytes.
  std::vector<uint8_t> engine = built.files.at("setup_rx_pro.exe");
  MemoryStream stream(engine.data(), engine.size());
  EXPECT_TRUE(VerifyFileSignatureReduced(stream)) << "the engine does not carry the publisher's trailer";
  std::vector<uint8_t> release_engine;
  ASSERT_TRUE(ReadFileBytes(kReleases + "/A/setup/setup_rx_pro.exe", &release_engine));
  ASSERT_EQ(engine.size(), release_engine.size() + kTrailerLength);
  EXPECT_TRUE(std::equal(release_engine.begin(), release_engine.end(), engine.begin()));
  const std::string servers = scratch.File("servers.def");
  ASSERT_TRUE(WriteFileBytes(servers, built.files.at("servers.def")));
  // servers.def is written out first because VerifyFileSignature takes a path.
  EXPECT_TRUE(VerifyFileSignature(servers, nullptr, 2, nullptr));
}

// The expected files come from what BuildRelease publishes for release B into a separate server
// folder.
TEST(InstallerBuilder, AnOfflineInstallerCarriesEveryFullPackageAndNoDifference) {
  TempFolder scratch, server;
  const Built built = Make(InstallerKind::kOffline, "B", scratch);
  EXPECT_EQ(built.contents.flags, kInstallerOffline);
  ASSERT_EQ(BuildRelease(kReleases + "/B", server.path(), test::DemoKey()), "");
  const std::set<std::string> names = Names(built);
  for (const char* name : {"setup_rx_pro.exe", "prod-rx_pro.vpu", "servers.def", "servers_mirror.def"})
    EXPECT_EQ(names.count(name), 1u) << name;
  size_t differences = 0, parts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(server.path())) {
    const std::string name = entry.path().filename().string();
    // Only .vpu files are sorted; other published files are not checked in this loop.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".vpu") != 0) continue;
    // Names are sorted by their dashes. A name starting with "part-" is a part, a name with two
    // dashes is a difference, and any other name must be carried byte for byte.
    const size_t dashes = std::count(name.begin(), name.end(), '-');
    if (name.compare(0, 5, "part-") == 0) {
      ++parts;
      EXPECT_EQ(names.count(name), 1u) << name;
    } else if (dashes == 2) {
      ++differences;
      EXPECT_EQ(names.count(name), 0u) << name;
      // The full package the difference leads to is there instead.
      const std::string full = name.substr(0, name.rfind('-')) + ".vpu";
      EXPECT_EQ(names.count(full), 1u) << full;
    } else {
      EXPECT_EQ(names.count(name), 1u) << name;
      std::vector<uint8_t> served;
      ASSERT_TRUE(ReadFileBytes(entry.path().string(), &served));
      EXPECT_TRUE(served == built.files.at(name)) << name;
    }
  }
  EXPECT_GT(differences, 0u) << "B's release should lead from A by differences";
  // Release B publishes four parts, and each must be in the offline installer.
  EXPECT_EQ(parts, 4u);
}

TEST(InstallerBuilder, WithoutAnInstallerProgramNothingIsWritten) {
  TempFolder scratch;
  ASSERT_TRUE(test::WriteWholeFile(scratch.File("text.exe"), "no program"));
  // One stub does not exist and one is plain text; `kind` keeps its default.
  for (const std::string stub : {scratch.File("missing.exe"), scratch.File("text.exe")}) {
    InstallerRequest request;
    request.release_folder = kReleases + "/A";
    request.stub = stub;
    request.output = scratch.File("setup.exe");
    EXPECT_NE(BuildInstaller(request, test::DemoKey()), "") << stub;
    EXPECT_FALSE(test::PathExists(request.output)) << stub;
  }
}

// Decided from names alone: a two-dash difference and its .stamp file are left out, while full
// packages, parts, .def files and a full package's .stamp are carried.
TEST(InstallerBuilder, TheOfflineSetLeavesOutOnlyDifferencesAndTheirStamps) {
  struct Case {
    const char* name;
    bool carried;
  };
  for (const Case& c : {Case{"rx_pro_core-1f2.vpu", true}, Case{"rx_pro_core-1f2.vpu.stamp", true},
                        Case{"part-prg_rx_pro-230.vpu", true}, Case{"prod-rx_pro.vpu", true},
                        Case{"servers.def", true}, Case{"addfiles_rx_pro.def", true},
                        Case{"rx_pro_core-1f2-1f0.vpu", false}, Case{"rx_pro_core-1f2-1f0.vpu.stamp", false}})
    EXPECT_EQ(BelongsToOfflineSet(c.name), c.carried) << c.name;
}

}  // namespace
}  // namespace vrq
