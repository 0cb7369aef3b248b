#include "packages/package_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/file_actions.h"
#include "engine/command_line.h"
#include "engine/components.h"
#include "packages/vpu_package.h"
#include "publisher/dsa_sign.h"
#include "signature/file_signature.h"
#include "tests/native/demo_key.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

constexpr int kVps = 42;

class PackagePlanTest : public ::testing::Test {
 protected:
  // A signed full package of `package` at `version` in the setup folder; returns its signature.
  std::vector<uint8_t> SaveFull(int package, uint32_t version) {
    const std::string path = folder_.File(FullPackageFileName(kPackageTable[package].name, version));
    const std::string payload = "payload " + std::to_string(version);
    EXPECT_TRUE(SaveFullPackage(path, reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    EXPECT_EQ(AppendTrailer(path, test::DemoKey()), "");
    FileSignature signature;
    EXPECT_TRUE(ReadFileSignature(path, &signature));
    return std::vector<uint8_t>(signature.field, signature.field + 40);
  }
  // The package's description: versions newest first, entry k of size 1000 + k.
  PkgInfo& Describe(int package, std::vector<uint32_t> versions, const std::vector<uint8_t>& signature) {
    auto info = std::make_unique<PkgInfo>();
    info->package = package;
    std::memcpy(info->signature, signature.data(), 40);
    for (size_t k = 0; k < versions.size(); ++k) info->versions.push_back({versions[k], 1000u + uint32_t(k), false});
    store_.package_infos[package] = std::move(info);
    return *store_.package_infos[package];
  }
  static std::vector<bool> Flags(const PkgInfo& info) {
    std::vector<bool> flags;
    for (const SubVersion& entry : info.versions) flags.push_back(entry.download);
    return flags;
  }
  bool Logged(const std::string& text) const {
    for (const LogEntry& e : log_.entries())
      if (e.text == text) return true;
    return false;
  }
  FileBitmap Parts(std::initializer_list<int> parts) {
    FileBitmap set(kPartRecordCount, false);
    for (int p : parts) set.Set(p);
    return set;
  }

  test::TempFolder folder_;
  SetupLog log_;
  PackageStore store_;
  PackagePlan plan_{store_, log_, folder_.path(), /*from_internet=*/true, 0x409};
};

TEST_F(PackagePlanTest, CurrentPackageWithTheCataloguesSignatureNeedsNothing) {
  PkgInfo& info = Describe(kVps, {0x503, 0x502}, SaveFull(kVps, 0x503));
  store_.requested_parts() = Parts({kPartVps});
  EXPECT_TRUE(plan_.ArePartsInstallable());
  EXPECT_TRUE(store_.packages_to_process.Test(kVps));
  EXPECT_EQ(Flags(info), (std::vector<bool>{false, false}));
  EXPECT_TRUE(Logged("ArePartsInstallable: 1"));

  // The same file no longer matches a description that names another signature.
  std::vector<uint8_t> other(40, 7);
  std::memcpy(info.signature, other.data(), 40);
  EXPECT_FALSE(plan_.ArePartsInstallable());
  EXPECT_EQ(Flags(info), (std::vector<bool>{true, false}));
  EXPECT_TRUE(Logged("IsFullOkay: vps-503.vpu - not okay"));
  EXPECT_TRUE(Logged("Full of package vps was set to 1"));
}

// A run checks each package's signature once, but a package that has changed since (its time,
// its signed length or its signature) is checked again, and one damaged in between is refused.
TEST_F(PackagePlanTest, APackageChangedSinceItsCheckIsCheckedAgain) {
  PkgInfo& info = Describe(kVps, {0x503}, SaveFull(kVps, 0x503));
  const std::string path = folder_.File("vps-503.vpu");
  ASSERT_TRUE(plan_.IsFullOkay(info));
  const std::string good = test::ReadWholeFile(path);
  int64_t modified = 0;
  ASSERT_TRUE(FileModificationTime(path, &modified));
  const struct {
    const char* description;
    size_t at;  // the byte changed, counted from the end
    int64_t later;  // seconds added to the file's time
    bool okay;
  } cases[] = {
      {"the payload changed, the file's time too", 60, 10, false},
      {"the signature changed, the file's time not", 30, 0, false},
      {"back as it was checked", 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    std::string bytes = good;
    if (c.at) bytes[bytes.size() - c.at] = static_cast<char>(bytes[bytes.size() - c.at] ^ 0x55);
    test::WriteWholeFile(path, bytes);
    ASSERT_EQ(SetFileTimes(path, modified + c.later), 0u);
    EXPECT_EQ(plan_.IsFullOkay(info), c.okay);
  }
}

TEST_F(PackagePlanTest, TheNewestValidOlderPackageStartsTheChain) {
  PkgInfo& info = Describe(kVps, {0x504, 0x503, 0x502, 0x501}, std::vector<uint8_t>(40, 1));
  SaveFull(kVps, 0x502);
  SaveFull(kVps, 0x501);
  EXPECT_EQ(plan_.BytesToFetch(kFetchPackages, Parts({kPartVps}), store_.installed_components), 1001u + 1002u);
  EXPECT_EQ(Flags(info), (std::vector<bool>{false, true, true, false}));
  EXPECT_TRUE(Logged("SetDownloadBits: vps setting 2 diffs to process"));

  // A damaged newer one is not skipped over: the plan falls back to the full package.
  test::WriteWholeFile(folder_.File("vps-503.vpu"), "not a signed package");
  EXPECT_EQ(plan_.BytesToFetch(kFetchPackages, Parts({kPartVps}), store_.installed_components), 1000u);
  EXPECT_EQ(Flags(info), (std::vector<bool>{true, false, false, false}));
  EXPECT_TRUE(Logged("SetDownloadBits: vps-503.vpu exists, but is invalid!"));

  // Parts that are not requested keep no flags from an earlier plan.
  EXPECT_EQ(plan_.BytesToFetch(kFetchPackages, Parts({kPartNews}), store_.installed_components), 0u);
  EXPECT_EQ(Flags(info), (std::vector<bool>{false, false, false, false}));
}

TEST_F(PackagePlanTest, SelfExtractingSetTakesFullPackagesOnly) {
  PackagePlan plan(store_, log_, folder_.path(), /*from_internet=*/false, 0x409);
  PkgInfo& info = Describe(kVps, {0x503, 0x502}, std::vector<uint8_t>(40, 1));
  SaveFull(kVps, 0x502);
  EXPECT_EQ(plan.BytesToFetch(kFetchPackages, Parts({kPartVps}), store_.installed_components), 1000u);
  EXPECT_EQ(Flags(info), (std::vector<bool>{true, false}));
}

TEST_F(PackagePlanTest, PackagesOfEachPart) {
  // A build whose file list is the table order, each file 10 bytes.
  std::vector<ProgramFileRow> rows(kProgramFileCount);
  std::vector<uint16_t> file_list(kProgramFileCount);
  for (int i = 0; i < kProgramFileCount; ++i) {
    rows[i].size = 10;
    file_list[i] = static_cast<uint16_t>(i);
  }
  const ProgramFileTable table{rows.data(), file_list.data(), ComponentFileRanges()};
  PackageStore store(&table);
  PackagePlan plan(store, log_, folder_.path(), true, 0x41b);
  FileBitmap components(kComponentCount, false);
  components.Set(FindComponent("winsys"));     // rows 447-448, package winsys
  components.Set(FindComponent("winsysgui"));  // rows 449-450, package winsysgui
  store.existing_files.Set(449);
  store.existing_files.Set(450);
  store.existing_files.Set(448);

  EXPECT_EQ(plan.BytesToFetch(kFetchProgramFiles, Parts({kPartProgram}), components), 10u);
  std::vector<int> planned;
  for (int p = 0; p < kPackageCount; ++p)
    if (store.packages_to_process.Test(p)) planned.push_back(p);
  EXPECT_EQ(planned, (std::vector<int>{FindPackage("winsys")}));

  plan.PlanPackages(Parts({kPartProgram, kPartVps, kPartNews, kPartSetup}), components);
  planned.clear();
  for (int p = 0; p < kPackageCount; ++p)
    if (store.packages_to_process.Test(p)) planned.push_back(p);
  EXPECT_EQ(planned, (std::vector<int>{FindPackage("setif_rx_pro"), FindPackage("setup_rx_pro"),
                                       FindPackage("winsys"), 42, 43, FindPackage("news405")}));
}

// The parts a command line asks for are the parts the plan covers: the store plans from the
// run's own wanted parts.
TEST(PlanOfTheRun, CommandLinePartsDecideThePlan) {
  const struct { const char* command_line; std::vector<int> packages; } kCases[] = {
      {"/update /updatevps", {FindPackage("vps"), FindPackage("vpsm")}},
      {"/updatevps /updatenews", {FindPackage("news409")}},
      {"/updatenpd", {}},
      {"/update", {FindPackage("setif_rx_pro"), FindPackage("setup_rx_pro"), FindPackage("vps"),
                   FindPackage("vpsm"), FindPackage("news409")}},
  };
  for (const auto& c : kCases) {
    SetupLog log;
    SGW32P state(log);
    PackageStore store(state.m_partsWanted);
    std::vector<std::string> arguments = SplitCommandLine(c.command_line);
    RunFirstPass(arguments, state, [](const std::string& path) { return path; });

    test::TempFolder folder;
    PackagePlan plan(store, log, folder.path(), /*from_internet=*/true, 0x409);
    plan.BytesToFetch(kFetchPackages);
    std::vector<int> planned;
    for (int p = 0; p < kPackageCount; ++p)
      if (store.packages_to_process.Test(p)) planned.push_back(p);
    EXPECT_EQ(planned, c.packages) << c.command_line;
  }
}

}  // namespace
}  // namespace vrq
