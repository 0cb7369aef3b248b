// The program file table that the product build compiled in, against the release folder it made
// and the update server `rxpub release` makes from that folder: every row's bytes lie at its
// offset in its package, the folders and components hold what the product is made of, and (in
// version B) the changed packages are rebuilt from version A's through the server's differences.
// Built once per product version: VRQ_PRODUCT_VERSION, VRQ_RELEASE_DIR (the release folders of
// both versions) and, for B, VRQ_OLDER_PRODUCT_VERSION.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "config/setup_log.h"
#include "engine/build_program_files.h"
#include "engine/component_table.h"
#include "packages/catalogue.h"
#include "packages/package_rebuild.h"
#include "packages/package_table.h"
#include "packages/vpu_package.h"
#include "publisher/release.h"
#include "signature/file_signature.h"
#include "signature/md5.h"
#include "tests/native/demo_key.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

namespace fs = std::filesystem;

const ProgramFileTable& Table() { return BuildProgramFileTable(); }

std::string ReleaseFolder(const char* version) { return std::string(VRQ_RELEASE_DIR) + "/" + version; }

TEST(ProductTable, IsTheVersionItWasBuiltFor) {
  EXPECT_STREQ(BuildProductVersion(), VRQ_PRODUCT_VERSION);
  // The engine's build is the setup part it ships as: a mismatch makes every update fetch the
  // engine again, or never.
  std::ifstream ini(ReleaseFolder(VRQ_PRODUCT_VERSION) + "/release.ini");
  const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  const std::string header = "[package.setup_rx_pro]\nversion=";
  const size_t at = text.find(header);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(std::stoi(text.substr(at + header.size()), nullptr, 16), BuildEngineBuild());
}

TEST(ProductTable, FoldersHoldTheProductsFiles) {
  const char* languages[] = {"CZECH", "GERMAN", "ENGLISH", "SPANISH", "FINNISH", "FRENCH",
                             "HUNGARIAN", "ITALIAN", "JAPANESE", "KOREAN", "DUTCH", "POLISH",
                             "PORTUGUESE", "RUSSIAN", "SLOVAK", "TURKISH", "SERBIAN"};
  std::map<std::string, int> expected = {
      {"%ROPATH%\\", 71},         {"%ROPATH%\\IMAGES\\", 13},       {"%SYS%\\", 8},
      {"%RWPATH%\\Skin\\", 7},    {"%ROPATH%\\REPORT\\", 3},        {"%SETUPPATH%\\INF\\", 5},
      {"%SETUPPATH%\\INF\\AMD64\\", 4}};
  for (const char* language : languages) {
    expected[std::string("%ROPATH%\\") + language + "\\"] = 18;
    expected[std::string("%ROPATH%\\") + language + "\\HELP\\"] = 2;
  }
  std::map<std::string, int> found;
  for (int i = 0; i < kProgramFileCount; ++i) ++found[Table().rows[i].folder];
  EXPECT_EQ(found, expected);

  // The system folder's files are the shared ones: never removed, counted, compared by version.
  for (int i = 0; i < kProgramFileCount; ++i) {
    const ProgramFileRow& row = Table().rows[i];
    if (std::string(row.folder) == "%SYS%\\" && std::string(row.name).find(".vxd") == std::string::npos) {
      EXPECT_EQ(row.flags, 0xdu) << row.name;
    }
    EXPECT_EQ((row.flags & kFileComparedByVersion) != 0, row.version_high != 0 || row.version_low != 0)
        << row.name;
  }
}

TEST(ProductTable, ComponentListNamesEveryRowOnceInTheComponentTablesRanges) {
  std::vector<int> owners(kProgramFileCount, -1);
  for (int c = 0; c < kComponentCount; ++c) {
    const ListRange& range = Table().component_ranges[c];
    EXPECT_EQ(range.first, kComponentTable[c].files.first) << kComponentTable[c].name;
    EXPECT_EQ(range.count, kComponentTable[c].files.count) << kComponentTable[c].name;
    for (int e = range.first; e < range.first + range.count; ++e) {
      ASSERT_LT(e, kProgramFileCount);
      const int row = Table().component_files[e];
      ASSERT_LT(row, kProgramFileCount);
      EXPECT_EQ(owners[row], -1) << "row " << row << " in two components";
      owners[row] = c;
    }
  }
  EXPECT_EQ(std::count(owners.begin(), owners.end(), -1), 0);
  // A component's files lie in one program package: a self-extracting set is checked by the
  // package of each component's first file.
  for (int row = 0; row < kProgramFileCount; ++row) {
    const ListRange& range = Table().component_ranges[owners[row]];
    EXPECT_EQ(ProgramPackageOfFile(row), ProgramPackageOfFile(Table().component_files[range.first]))
        << "row " << row;
  }
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The server of one version, made from its release folder, and the engine's view of it.
struct Server {
  explicit Server(const char* version) {
    EXPECT_EQ(BuildRelease(ReleaseFolder(version), folder.path(), test::DemoKey()), "");
    store.package_directory = folder.path();
    Catalogue catalogue(store, log, client.path());
    EXPECT_EQ(catalogue.LoadProductCatalogue(), 0u);
    for (PartRecord& part : store.parts)
      if (part.latest_version >= 0) catalogue.SetPartInstalled(part);
    EXPECT_EQ(catalogue.LoadAllPartsVpus(), 0u);
  }
  const PkgInfo& Info(int package) const { return *store.package_infos[package]; }
  std::string FullPackage(int package) const {
    return folder.File(FullPackageFileName(kPackageTable[package].name, Info(package).versions[0].version));
  }

  test::TempFolder folder, client;
  PackageStore store;
  SetupLog log;
};

// Each row's bytes, at its offset and size in its package's payload, have the row's digest, and
// the rows of a package fill its payload one after another.
void ExpectRowsInPayload(int package, const std::vector<uint8_t>& payload) {
  const PackageRow& p = kPackageTable[package];
  uint32_t offset = 0;
  for (int i = p.first_file; i < p.first_file + p.file_count; ++i) {
    const ProgramFileRow& row = Table().rows[i];
    EXPECT_EQ(row.offset, offset) << row.name;
    ASSERT_LE(uint64_t(row.offset) + row.size, payload.size()) << row.name;
    const Md5Digest digest = DigestBuffer(payload.data() + row.offset, row.size);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), row.digest)) << p.name << ": " << row.name;
    offset = row.offset + row.size;
  }
  EXPECT_EQ(offset, payload.size()) << p.name;
}

TEST(ProductTable, TheServerIsTheSameWhenMadeAgain) {
  Server first(VRQ_PRODUCT_VERSION), second(VRQ_PRODUCT_VERSION);
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(first.folder.path())) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), first.folder.path());
    EXPECT_TRUE(ReadBytes(entry.path().string()) ==
                ReadBytes((fs::path(second.folder.path()) / relative).string()))
        << relative;
    ++files;
  }
  EXPECT_GT(files, 46u);
}

TEST(ProductTable, ServerPackagesCarryEveryRowAtItsOffset) {
  Server server(VRQ_PRODUCT_VERSION);
  for (int package = 0; package < kPackageCount; ++package) {
    if (kPackageTable[package].part != kPartProgram) continue;
    SCOPED_TRACE(kPackageTable[package].name);
    ASSERT_NE(server.store.package_infos[package], nullptr);
    if (std::string(VRQ_PRODUCT_VERSION) == "A") {
      EXPECT_EQ(server.Info(package).versions[0].version, kPackageTable[package].built_in_version);
    }
    EXPECT_TRUE(VerifyFileSignature(server.FullPackage(package), nullptr, 2, nullptr));
    std::vector<uint8_t> payload;
    ASSERT_TRUE(LoadFullPackage(server.FullPackage(package), &payload));
    ExpectRowsInPayload(package, payload);
  }
}

#ifdef VRQ_OLDER_PRODUCT_VERSION
// Version B changes a few files: exactly their packages get a new version and a difference from
// A's, and A's package with that difference gives B's table's bytes.
TEST(ProductTable, ChangedPackagesRebuildFromTheOlderVersion) {
  Server a(VRQ_OLDER_PRODUCT_VERSION), b(VRQ_PRODUCT_VERSION);
  std::set<std::string> changed;
  for (int package = 0; package < kPackageCount; ++package) {
    if (kPackageTable[package].part != kPartProgram) continue;
    const PkgInfo& info = b.Info(package);
    const uint32_t old_version = a.Info(package).versions[0].version;
    if (info.versions.size() == 1) {
      EXPECT_EQ(info.versions[0].version, old_version);
      // Signed again for B, an unchanged package is the very file a client at A holds.
      EXPECT_TRUE(ReadBytes(b.FullPackage(package)) == ReadBytes(a.FullPackage(package)))
          << kPackageTable[package].name;
      continue;
    }
    const std::string name = kPackageTable[package].name;
    SCOPED_TRACE(name);
    changed.insert(name);
    ASSERT_EQ(info.versions.size(), 2u);
    ASSERT_EQ(info.versions[1].version, old_version);
    const std::string diff = DiffPackageFileName(name, info.versions[0].version, old_version);
    fs::copy_file(a.FullPackage(package), b.client.File(FullPackageFileName(name, old_version)));
    fs::copy_file(b.folder.File(diff), b.client.File(diff));
    ASSERT_EQ(ApplyDiffStep(b.client.path(), name, old_version, info.versions[0].version, b.log), 0u);
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(LoadFullPackage(b.client.File(FullPackageFileName(name, info.versions[0].version)), &rebuilt));
    ExpectRowsInPayload(package, rebuilt);
  }
  // manifest-B.csv changes files of these packages only.
  EXPECT_EQ(changed, (std::set<std::string>{"rx_pro_core", "rx_pro_dll409", "rxscan", "winsys"}));
}
#endif

}  // namespace
}  // namespace vrq
