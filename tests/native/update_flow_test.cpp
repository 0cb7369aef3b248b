// The update of an installed product version A from the servers of version B, made by the
// publisher from the product build's release folders, over a transport that serves folders.
#include "update/updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "base/file_listing.h"
#include "engine/build_program_files.h"
#include "packages/vpu_package.h"
#include "publisher/diff_generator.h"
#include "publisher/dsa_sign.h"
#include "publisher/release.h"
#include "publisher/server_files.h"
#include "tests/native/published_program.h"
#include "tests/native/demo_key.h"
#include "tests/native/folder_transport.h"
#include "tests/native/recording_progress.h"
#include "tests/native/temp_folder.h"
#include "update/additional_files.h"
#include "update/fixed_files.h"
#include "update/installation_set.h"
#include "update/single_file_parts.h"

namespace vrq {
namespace {

namespace fs = std::filesystem;
using test::FolderTransport;
using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

// The addresses the release folders give their servers.
constexpr char kMain[] = "http://127.0.0.1/rx";
constexpr char kMirror[] = "http://127.0.0.1/rx-mirror";

// Each version's release folder sits under the directory given by the VRQ_RELEASE_DIR macro, named
// by its version letter.
std::string ReleaseFolder(const char* version) { return std::string(VRQ_RELEASE_DIR) + "/" + version; }

// What a mirror carries beside the release: an empty additional-files list with its digest
// block and stamp.
void AddEmptyAdditionalFiles(const std::string& server) {
  const std::string path = server + "/" + kAdditionalFilesList;
  WriteWholeFile(path, "[files]\r\ncount=0\r\n");
  // An empty string means the digest block was appended; the ";" is passed through as given.
  ASSERT_EQ(AppendDigestBlock(path, ";"), "");
  WriteWholeFile(path + ".stamp", "1102000000\r\n");
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  // Sorted because directory_iterator gives no order, so lists of names compare directly.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The 40 signature bytes as they stand in front of a file's trailer marker.
std::string TrailerField(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  // The trailer is the file's last 48 bytes, and its first 40 are the signature field. For a
  // 1000-byte file this takes bytes 952 to 991. A file under 48 bytes gives an empty string, which
  // matches no real field.
  return bytes.size() < 48 ? std::string() : bytes.substr(bytes.size() - 48, 40);
}

// Pads a package file with zeros after its stream (which no reader looks at) to `size` bytes
// with the trailer that the publisher's key gives it.
void SignToSize(const std::string& path, int64_t size) {
  const std::string bytes = ReadWholeFile(path);
  // The target size must leave room for the 48-byte trailer that AppendTrailer adds.
  ASSERT_LE(static_cast<int64_t>(bytes.size()) + 48, size) << path << " does not fit";
  // Zeros fill the file to size - 48, so the trailer brings it to exactly size. A 700-byte package
  // signed to 2048 gets 1300 zeros and then the trailer; the check two lines down confirms the
  // result.
  WriteWholeFile(path, bytes + std::string(static_cast<size_t>(size - 48) - bytes.size(), '\0'));
  ASSERT_EQ(AppendTrailer(path, test::DemoKey()), "");
  ASSERT_EQ(static_cast<int64_t>(fs::file_size(path)), size);
}

// The real update flow, except that folder preparation and the admin copy do nothing and report
// success. ReplaceSetup still calls ReplaceSetupFiles but counts each call in replaced.
class TestUpdater : public Updater {
 public:
  using Updater::Updater;
  int replaced = 0;

 protected:
  void PrepareFolders() override {}
  uint32_t CopyAdminFiles() override { return 0; }
  uint32_t ReplaceSetup() override {
    ++replaced;
    return ReplaceSetupFiles(context_);
  }
};

class UpdateFlowTest : public ::testing::Test {
 protected:
  // Both releases are published once for the whole suite into one shared folder, with subfolders
  // "A" and "B". Every test reads from it, and TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    servers_ = new TempFolder;
    for (const char* version : {"A", "B"}) {
      ASSERT_EQ(BuildRelease(ReleaseFolder(version), servers_->File(version), test::DemoKey()), "");
      AddEmptyAdditionalFiles(servers_->File(version));
    }
  }
  static void TearDownTestSuite() { delete servers_; }
  static std::string Server(const char* version) { return servers_->File(version); }

  UpdateFlowTest() {
    // Installed at A: its packages, part information, catalogue and server lists.
    for (const auto& entry : fs::directory_iterator(Server("A")))
      if (entry.path().extension() != ".stamp" && entry.path().filename() != kAdditionalFilesList)
        fs::copy_file(entry.path(), setup_.File(entry.path().filename().string()));
    state_.DldSrc = kDldSrcInet;
    state_.m_nOperation = INST_OP_UPDATE;
    state_.m_bAlreadyInstalled = true;
    state_.SetLanguage(kLangEnglish);
    store_.installed_components.SetAll();
    store_.package_directory = setup_.path();
    // A's catalogue is loaded and every part marked installed, so the store holds A's versions as
    // installed.
    Catalogue catalogue(store_, log_, setup_.path());
    EXPECT_EQ(catalogue.LoadProductCatalogue(), 0u);
    for (PartRecord& part : store_.parts) catalogue.SetPartInstalled(part);
    // Reset after loading so the run under test loads the catalogue itself.
    store_.catalogue_loaded = false;

    downloader_.temp_folder = temp_.path();
    // No retries and a wait that returns at once make a failing fetch fail immediately.
    downloader_.retries = 0;
    downloader_.wait = [](uint32_t) {};
    ServerDefinitions& servers = downloader_.servers();
    // A random source fixed at 0 makes the server choice the same on every run.
    servers.random = [] { return 0; };
    servers.SetPriorities("");
    servers.SetDefinitionFile(kServersMain, setup_.File("servers.def"));
    servers.SetDefinitionFile(kServersMirror, setup_.File("servers_mirror.def"));
    servers.LoadDefinitions("rx_pro");
    EXPECT_TRUE(servers.SelectAny(true));
    context_.folders.setup = setup_.path();
    context_.folders.admin = admin_.path();
    // Tests serve B unless they call ServeFrom again with another folder.
    ServeFrom(Server("B"));
  }

  void ServeFrom(const std::string& folder) {
    // Main and mirror addresses map to the same folder, so the outcome does not depend on which
    // server kind is selected.
    transport_.Serve(kMain, folder);
    transport_.Serve(kMirror, folder);
  }
  uint32_t RunUpdate() { return updater_.RunUpdate(); }
  void Request(std::initializer_list<int> parts) {
    store_.requested_parts().ClearAll();
    for (int part : parts) store_.requested_parts().Set(part);
  }
  // The package files fetched, without the server's address.
  std::vector<std::string> FetchedPackages() const {
    std::vector<std::string> names;
    for (const std::string& url : transport_.requests) {
      // Keeps the name after the last '/', so ".../rx/setup_rx_pro-226-225.vpu" gives
      // "setup_rx_pro-226-225.vpu". Catalogue ("prod-") and part-information ("part-") files are
      // dropped; repeated fetches stay listed twice.
      const std::string name = url.substr(url.rfind('/') + 1);
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vpu") == 0 && name.rfind("part-", 0) != 0 &&
          name.rfind("prod-", 0) != 0)
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // from lets a caller look only at entries logged after a point it recorded; level and text must
  // match exactly.
  bool Logged(int level, const std::string& text, size_t from = 0) const {
    const std::vector<LogEntry>& entries = log_.entries();
    for (size_t i = from; i < entries.size(); ++i)
      if (entries[i].level == level && entries[i].text == text) return true;
    return false;
  }

  static TempFolder* servers_;
  // Fresh per test: setup is the installation folder, admin the admin folder, temp the
  // downloader's folder and scratch a free area.
  TempFolder setup_, admin_, temp_, scratch_;
  SetupLog log_;
  // Declaration order is construction order, and each member below is built from ones above it.
  // state_ uses log_, context_ uses the four before it, and updater_ uses context_. Moving a line
  // would hand over an unconstructed object.
  SGW32P state_{log_};
  PackageStore store_{state_.m_partsWanted, &BuildProgramFileTable()};
  FolderTransport transport_;
  Downloader downloader_{log_, transport_};
  test::RecordingProgress progress_;
  UpdateContext context_{state_, store_, downloader_, progress_, UpdateFolders()};
  TestUpdater updater_{context_};
};

TempFolder* UpdateFlowTest::servers_ = nullptr;

TEST_F(UpdateFlowTest, TheUpdateFetchesOnlyDifferencesAndEndsWithTheServersFullPackages) {
  Request({kPartProgram, kPartVps, kPartNews});
  // The run succeeds without replacing the engine, and every progress level it opened has been
  // closed.
  ASSERT_EQ(RunUpdate(), 0u);
  EXPECT_EQ(updater_.replaced, 0);
  EXPECT_EQ(progress_.Depth(), 0);

  // What had to come: a difference where the server leads from A's version, else the full.
  PackageStore installed, offered;
  SetupLog scratch_log;
  std::vector<std::string> expected;
  // A's and B's catalogues and package information are loaded into separate stores, to work out
  // which file each package needed.
  for (auto [store, version] : {std::pair{&installed, "A"}, std::pair{&offered, "B"}}) {
    store->package_directory = Server(version);
    Catalogue catalogue(*store, scratch_log, Server(version));
    ASSERT_EQ(catalogue.LoadProductCatalogue(), 0u);
    for (PartRecord& part : store->parts) catalogue.SetPartInstalled(part);
    ASSERT_EQ(catalogue.LoadAllPartsVpus(), 0u);
  }
  for (int p = 2; p < kPackageCount; ++p) {
    if (p == NewsPackageForLanguage(0x405)) continue;  // the other interface language's news
    const PkgInfo& was = *installed.package_infos[p];
    const PkgInfo& now = *offered.package_infos[p];
    const char* name = kPackageTable[p].name;
    const std::string full = FullPackageFileName(name, now.versions[0].version);
    // A changed package needs a difference only when B's second version is the one A has
    // installed. Otherwise it needs B's full package. For the engine, B at 226 over A at 225 gives
    // the name "setup_rx_pro-226-225.vpu".
    if (now.versions[0].version != was.versions[0].version)
      expected.push_back(now.versions.size() > 1 && now.versions[1].version == was.versions[0].version
                             ? DiffPackageFileName(name, now.versions[0].version, was.versions[0].version)
                             : full);
    // Exactly B's full package, byte for byte, and no older one.
    EXPECT_TRUE(ReadWholeFile(setup_.File(full)) == ReadWholeFile(Server("B") + "/" + full)) << full;
    // Every file in the setup folder starting with the package name and '-' must be B's full
    // package, so no difference and no older full package may remain.
    for (const auto& entry : fs::directory_iterator(setup_.path())) {
      const std::string file = entry.path().filename().string();
      if (NameHasEnds(file, std::string(name) + "-", "")) {
        EXPECT_EQ(file, full);
      }
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FetchedPackages(), expected);
  // The product has differences to follow: not everything came whole.
  EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                          [](const std::string& n) { return std::count(n.begin(), n.end(), '-') == 2; }));
  // Only the requested parts count as updated; the engine part was not requested, so it is not.
  for (int part : {kPartProgram, kPartVps, kPartNews}) EXPECT_TRUE(store_.updated_parts.Test(part)) << part;
  EXPECT_FALSE(store_.updated_parts.Test(kPartSetup));
  EXPECT_TRUE(state_.m_bSomethingDone);
}

TEST_F(UpdateFlowTest, ANewerEngineOnTheServerIsFetchedFirstAndTheRunEndsWithIt) {
  // Taken before the run to tell which files the run added.
  const std::vector<std::string> before = FilesIn(setup_.path());
  // No Request call here, so the parts come from the state the fixture set up. The run still adds
  // the engine part, while the database and news parts stay unrequested.
  ASSERT_EQ(RunUpdate(), kSetupNewSetupAvailable);
  EXPECT_EQ(updater_.replaced, 1);
  EXPECT_TRUE(store_.requested_parts().Test(kPartSetup));
  EXPECT_TRUE(store_.requested_parts().Test(kPartProgram));
  EXPECT_FALSE(store_.requested_parts().Test(kPartVps));
  EXPECT_FALSE(store_.requested_parts().Test(kPartNews));
  const std::vector<std::string> fetched = FetchedPackages();
  // The engine arrives as its difference from A's 225, and the database package is not fetched in
  // the same run.
  EXPECT_TRUE(std::count(fetched.begin(), fetched.end(), "setup_rx_pro-226-225.vpu"));
  EXPECT_FALSE(std::count(fetched.begin(), fetched.end(), "vpsm-a0102.vpu"));
  EXPECT_TRUE(ReadWholeFile(setup_.File("setup_rx_pro-226.vpu")) ==
              ReadWholeFile(Server("B") + "/setup_rx_pro-226.vpu"));

  // The next engine and its interface library, as the release ships them, and nothing else new
  // beside the packages and the fixed files every update fetches.
  const std::string engine = ReleaseFolder("B") + "/setup/setup_rx_pro.exe";
  const std::string library = ReleaseFolder("B") + "/setup/setiface.dll";
  // The engine is checked with IsPublishedProgram against the release's program, not byte for
  // byte; the library must be an exact copy under both names.
  EXPECT_TRUE(test::IsPublishedProgram(setup_.File("setup.ovr"), ReadWholeFile(engine)));
  EXPECT_TRUE(ReadWholeFile(setup_.File("setiface.ovr")) == ReadWholeFile(library));
  EXPECT_TRUE(ReadWholeFile(setup_.File("setiface.dll")) == ReadWholeFile(library));
  std::vector<std::string> added;
  // Only names not there before, other than packages and the additional-files list, count as
  // added.
  for (const std::string& name : FilesIn(setup_.path()))
    if (!std::count(before.begin(), before.end(), name) && !NameHasEnds(name, "", ".vpu") &&
        name != kAdditionalFilesList)
      added.push_back(name);
  EXPECT_EQ(added, (std::vector<std::string>{"setiface.dll", "setiface.ovr", "setup.ovr"}));
  EXPECT_TRUE(Logged(lvl::min, "setup: updated"));
  EXPECT_TRUE(Logged(lvl::min, "setif: updated"));
  EXPECT_TRUE(state_.m_bSomethingDone);
}

// Someone on the path serves, under the name and size of B's engine package, a package the
// publisher did sign: A's engine. B's part information pins B's package, so A's engine is never
// taken for it, whether it comes whole or is rebuilt from a difference.
class PinnedEngineTest : public UpdateFlowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PinnedEngineTest, ASignedEnginePackageOtherThanThePinnedOneIsRefused) {
  // false serves the impostor as B's full package with no difference; true serves a forged
  // difference beside B's own full package.
  const bool rebuilt = GetParam();
  const std::string full = "setup_rx_pro-226.vpu", diff = "setup_rx_pro-226-225.vpu";
  const std::string server = scratch_.File("server");
  fs::copy(Server("B"), server);
  std::vector<uint8_t> older_engine;
  // The impostor carries A's engine payload, saved as a full package and padded and signed to the
  // byte size of B's full package, so only the signature field tells them apart.
  ASSERT_TRUE(LoadFullPackage(setup_.File("setup_rx_pro-225.vpu"), &older_engine));
  const std::string impostor = scratch_.File("impostor.vpu");
  ASSERT_TRUE(SaveFullPackage(impostor, older_engine.data(), older_engine.size()));
  SignToSize(impostor, static_cast<int64_t>(fs::file_size(server + "/" + full)));
  ASSERT_NE(TrailerField(impostor), TrailerField(server + "/" + full));
  if (rebuilt) {
    // A difference of the served one's size that rebuilds the impostor as the rebuild saves it
    // (without the padding) and carries its signature; the full package served after it is B's
    // own.
    const std::string rebuilt_impostor = scratch_.File("rebuilt-impostor.vpu");
    ASSERT_TRUE(SaveFullPackage(rebuilt_impostor, older_engine.data(), older_engine.size()));
    ASSERT_EQ(AppendTrailer(rebuilt_impostor, test::DemoKey()), "");
    FileSignature carried;
    ASSERT_TRUE(ReadFileSignature(rebuilt_impostor, &carried));
    DiffPackage forged;
    // A difference of A's engine onto itself rebuilds A's engine. Its signature field is the one
    // A's engine gets when saved and signed without padding, which is how the rebuild writes it.
    forged.old_length = forged.new_length = static_cast<uint32_t>(older_engine.size());
    std::copy(std::begin(carried.field), std::end(carried.field), forged.signature);
    forged.difference = MakeDifference(older_engine.data(), older_engine.size(), older_engine.data(),
                                       older_engine.size());
    ASSERT_TRUE(SaveDiffPackage(server + "/" + diff, forged));
    // Padded and signed to the size of B's real difference.
    SignToSize(server + "/" + diff, static_cast<int64_t>(fs::file_size(Server("B") + "/" + diff)));
  } else {
    // Without the difference the updater has to fetch the full package, which now holds the
    // impostor.
    fs::remove(server + "/" + diff);
    fs::copy_file(impostor, server + "/" + full, fs::copy_options::overwrite_existing);
  }
  ServeFrom(server);

  const uint32_t result = RunUpdate();
  // The pin the reader took from B's part information is the field B's package carries.
  const PkgInfo* info = store_.package_infos[FindPackage("setup_rx_pro")].get();
  ASSERT_TRUE(info);
  // The pin read from B's part information equals the signature field in B's full package.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info->signature), 40), TrailerField(Server("B") + "/" + full));
  const std::vector<std::string> fetched = FetchedPackages();
  EXPECT_TRUE(std::count(fetched.begin(), fetched.end(), full));
  const std::string engine_b = ReadWholeFile(ReleaseFolder("B") + "/setup/setup_rx_pro.exe");
  if (rebuilt) {
    // The forged step fails, B's full package comes instead.
    EXPECT_EQ(result, kSetupNewSetupAvailable);
    EXPECT_TRUE(Logged(lvl::min, "ERROR: Diff setup_rx_pro-226-225 failed"));
    EXPECT_TRUE(ReadWholeFile(setup_.File(full)) == ReadWholeFile(Server("B") + "/" + full));
    EXPECT_TRUE(test::IsPublishedProgram(setup_.File("setup.ovr"), engine_b)) << "setup.ovr is not B's engine";
  } else {
    // Serving the impostor whole ends the run with 0x20000011. It leaves no package file, no
    // engine replacement and none of the three engine files.
    EXPECT_EQ(result, 0x20000011u);
    EXPECT_TRUE(Logged(lvl::nrm, "DldPackage: " + setup_.File(full) + ", returned 0x20000011"));
    EXPECT_FALSE(fs::exists(setup_.File(full)));
    EXPECT_EQ(updater_.replaced, 0);
    for (const char* name : {"setup.ovr", "setiface.ovr", "setiface.dll"})
      EXPECT_FALSE(fs::exists(setup_.File(name))) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(FetchedWholeOrRebuilt, PinnedEngineTest, ::testing::Bool());

TEST_F(UpdateFlowTest, AnEngineAlreadyInPlaceStillGetsItsLibraryCopied) {
  ASSERT_EQ(RunUpdate(), kSetupNewSetupAvailable);
  const std::string library = ReleaseFolder("B") + "/setup/setiface.dll";
  // The library is overwritten after a full run, while the engine files stay as the run left them.
  WriteWholeFile(setup_.File("setiface.dll"), "the library of the engine before");
  // Recording the log size keeps the first run's lines from matching.
  const size_t from = log_.entries().size();
  state_.m_bSomethingDone = false;
  ASSERT_EQ(ReplaceSetupFiles(context_), 0u);
  EXPECT_TRUE(Logged(lvl::min, "setup: same as previous", from));
  EXPECT_TRUE(Logged(lvl::min, "setif: same as previous", from));
  // Both parts log "same as previous" and nothing is marked done, yet the library is written back
  // from the release.
  EXPECT_FALSE(state_.m_bSomethingDone);
  EXPECT_TRUE(ReadWholeFile(setup_.File("setiface.dll")) == ReadWholeFile(library));
}

TEST_F(UpdateFlowTest, TheNewsPageIsTheRunLanguagesAndWrittenOnce) {
  const struct {
    LangId language;
    const char* page;
  } cases[] = {{kLangEnglish, "news409.htm"}, {1029, "news405.htm"}, {1051, "news405.htm"},
               {1031, "news409.htm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page + std::string(" for ") + std::to_string(c.language));
    state_.SetLanguage(c.language);
    Request({kPartNews});
    ASSERT_EQ(RunUpdate(), 0u);
    // A new read-write folder per language, so the first UpdateNews call always finds no page.
    context_.folders.read_write = scratch_.File("rw-" + std::to_string(c.language));
    ASSERT_TRUE(fs::create_directory(context_.folders.read_write));
    const std::string page = context_.folders.read_write + "/iBrief.htm";
    // The first call writes the page and marks something done; the second finds it equal, logs
    // "same as previous" and leaves the flag false.
    for (bool first : {true, false}) {
      const size_t from = log_.entries().size();
      state_.m_bSomethingDone = false;
      ASSERT_EQ(UpdateNews(context_), 0u);
      EXPECT_TRUE(ReadWholeFile(page) == ReadWholeFile(ReleaseFolder("B") + "/news/" + c.page));
      EXPECT_EQ(state_.m_bSomethingDone, first);
      EXPECT_TRUE(Logged(lvl::min, first ? "news: updated" : "news: same as previous", from));
    }
  }
}

TEST_F(UpdateFlowTest, ASingleFilePackageThatCannotBeWrittenOutFailsWithItsLogLine) {
  Catalogue catalogue(store_, log_, setup_.path());
  ASSERT_EQ(catalogue.LoadAllPartsVpus(), 0u);
  const int news = NewsPackageForLanguage(kLangEnglish);
  const std::string package =
      setup_.File(FullPackageFileName("news409", store_.package_infos[news]->versions[0].version));
  const std::string missing_folder = scratch_.File("missing") + "/iBrief.htm";
  const struct {
    const char* description;
    int package;
    std::string destination;
    bool remove_package;
    std::string logged;  // empty: no line at all
  } cases[] = {
      {"a package without a description", FindPackage("vps"), scratch_.File("out"), false, ""},
      {"a package file that is missing", news, scratch_.File("out"), true,
       "ERROR: ExtractSingleFileVpu: LoadFullPackage: " + package},
      {"a destination that cannot be created", news, missing_folder, false,
       "ERROR: ExtractSingleFileVpu: cf.Create: " + missing_folder},
  };
  // The database package's description is dropped once, for all cases; only the first case uses
  // that package.
  store_.package_infos[FindPackage("vps")].reset();
  const std::string kept = ReadWholeFile(package);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const size_t from = log_.entries().size();
    if (c.remove_package) fs::remove(package);
    EXPECT_EQ(ExtractSingleFileVpu(context_, c.destination, c.package, nullptr), 0x20000011u);
    if (c.logged.empty()) {
      EXPECT_EQ(log_.entries().size(), from);
    } else {
      EXPECT_TRUE(Logged(lvl::min, c.logged, from));
    }
    EXPECT_FALSE(fs::exists(c.destination));
    // The package's bytes go back after each case, so the file removed in the second case is there
    // for the third.
    WriteWholeFile(package, kept);
  }
}

TEST_F(UpdateFlowTest, AForbiddenBuildTakesTheSelfUpdatePathEvenWhenItsEngineIsCurrent) {
  // A's own server, with this build forbidden: nothing newer, and still the engine goes.
  const std::string server = scratch_.File("server");
  fs::copy(Server("A"), server);
  std::vector<CatalogueEntry> parts;
  for (const PartRecord& part : store_.parts)
    parts.push_back({server + "/" + Catalogue::PartInfoFileName(part.installed_name, part.installed_version),
                     PartTypeName(part.type)});
  // The same number goes into the catalogue and its .stamp file beside it.
  ASSERT_EQ(WriteCatalogue(server + "/prod-rx_pro.vpu", parts, {548, 549, 550}, 1100000001, test::DemoKey()), "");
  WriteWholeFile(server + "/prod-rx_pro.vpu.stamp", "1100000001\r\n");
  ServeFrom(server);
  ASSERT_EQ(RunUpdate(), kSetupNewSetupAvailable);
  EXPECT_TRUE(store_.forbidden);
  EXPECT_TRUE(Logged(lvl::min, "Forcing program update, current version is forbidden"));
  EXPECT_EQ(updater_.replaced, 1);
  // The engine is still replaced once, while no package file is fetched.
  EXPECT_EQ(FetchedPackages(), std::vector<std::string>{});
}

TEST_F(UpdateFlowTest, EveryServerInMaintenanceEndsTheRunAfterServersDef) {
  const std::string server = scratch_.File("server");
  fs::copy(Server("B"), server);
  const std::vector<ServerDefinitionEntry> main = {{"m1", kMain, "", "", true}};
  const std::vector<ServerDefinitionEntry> mirrors = {{"r1", kMirror, "", "", true}};
  // The main list is signed with a text signature and the mirror list with a digest, so both forms
  // of signing are read. In each entry the final true is what the test's name calls maintenance.
  ASSERT_EQ(WriteServerDefinitions(server + "/servers.def", main, 1, DefinitionSigning::kTextSignature,
                                   test::DemoKey()), "");
  ASSERT_EQ(WriteServerDefinitions(server + "/servers_mirror.def", mirrors, 1, DefinitionSigning::kDigest,
                                   test::DemoKey()), "");
  ServeFrom(server);
  // The run fails with 0x2000001B after saving the server's servers.def, and never asks for the
  // catalogue.
  EXPECT_EQ(RunUpdate(), 0x2000001Bu);
  EXPECT_TRUE(ReadWholeFile(setup_.File("servers.def")) == ReadWholeFile(server + "/servers.def"));
  for (const std::string& url : transport_.requests)
    EXPECT_EQ(url.find("prod-rx_pro.vpu"), std::string::npos) << url;
  EXPECT_EQ(progress_.Depth(), 0);
}

TEST_F(UpdateFlowTest, AMirrorWithoutItsListOfMirrorsStillUpdates) {
  // The selection made in the fixture's constructor must have picked the mirrors for this test to
  // mean anything.
  ASSERT_EQ(downloader_.servers().current_kind(), kServersMirror);
  transport_.Fail(std::string(kMirror) + "/servers_mirror.def", FolderTransport::kHttpError);
  transport_.Fail(std::string(kMain) + "/servers_mirror.def", FolderTransport::kHttpError);
  // Losing servers_mirror.def from both addresses is logged and tolerated. The catalogue is still
  // fetched, and the last check time is set.
  EXPECT_EQ(FetchFixedFiles(context_), 0u);
  EXPECT_TRUE(Logged(lvl::min,
                     "Tried to download servers_mirror.def, failed with error 0x20000006, but decided to live "
                     "with that."));
  EXPECT_TRUE(ReadWholeFile(setup_.File("prod-rx_pro.vpu")) == ReadWholeFile(Server("B") + "/prod-rx_pro.vpu"));
  EXPECT_NE(state_.m_nLastCheckTime, 0u);
}

TEST_F(UpdateFlowTest, AMirrorWithoutTheAdditionalFilesListFailsTheRun) {
  // The additional-files list, unlike the mirror list, is required: missing from both addresses,
  // it fails the fetch with 0x20000006.
  for (const char* base : {kMirror, kMain})
    transport_.Fail(std::string(base) + "/" + kAdditionalFilesList, FolderTransport::kHttpError);
  EXPECT_EQ(FetchFixedFiles(context_), 0x20000006u);
  EXPECT_TRUE(Logged(lvl::min, "Tried to download addfiles_rx_pro.def but failed with error 0x20000006"));
}

TEST_F(UpdateFlowTest, CheckForUpdateTellsWhetherARequestedPartHasAnotherVersion) {
  const struct { const char* server; std::initializer_list<int> parts; bool newer; } kCases[] = {
      {"B", {kPartProgram}, true},
      {"B", {kPartSetup}, true},
      {"A", {kPartProgram, kPartVps, kPartNews, kPartSetup}, false},
  };
  for (const auto& c : kCases) {
    ServeFrom(Server(c.server));
    Request(c.parts);
    // The flag is preset to the opposite of the expected answer, so CheckForUpdate must set or
    // clear it. B has something newer for the program or engine part; A offers nothing newer for
    // any part.
    state_.m_bSomethingDone = !c.newer;
    EXPECT_EQ(updater_.CheckForUpdate(), 0u);
    EXPECT_EQ(state_.m_bSomethingDone, c.newer) << c.server;
  }
}

// An earlier release's catalogue, part information and packages, replayed by someone on the
// path, are all genuinely signed: they must not take an installation back.
TEST_F(UpdateFlowTest, AnOlderReleaseReplayedNeverTakesAPartBack) {
  // The installation is rebuilt at B: B's files replace A's, and the part versions and
  // non-catalogue files are recorded to compare after the run.
  for (const auto& entry : fs::directory_iterator(setup_.path())) fs::remove(entry.path());
  for (const auto& entry : fs::directory_iterator(Server("B")))
    if (entry.path().extension() != ".stamp" && entry.path().filename() != kAdditionalFilesList)
      fs::copy_file(entry.path(), setup_.File(entry.path().filename().string()));
  Catalogue catalogue(store_, log_, setup_.path());
  ASSERT_EQ(catalogue.LoadProductCatalogue(), 0u);
  for (PartRecord& part : store_.parts) catalogue.SetPartInstalled(part);
  store_.catalogue_loaded = false;
  int32_t installed[kPartRecordCount];
  for (int part = 0; part < kPartRecordCount; ++part) installed[part] = store_.parts[part].installed_version;
  std::map<std::string, std::string> packages;
  for (const auto& entry : fs::directory_iterator(setup_.path()))
    if (entry.path().filename().string().rfind("prod-", 0) != 0)
      packages[entry.path().filename().string()] = ReadWholeFile(entry.path().string());

  ServeFrom(Server("A"));
  Request({kPartProgram, kPartVps, kPartNews});
  state_.m_bSomethingDone = true;
  ASSERT_EQ(updater_.CheckForUpdate(), 0u);
  EXPECT_FALSE(state_.m_bSomethingDone) << "an older catalogue offers no update";
  // The check reads A's catalogue, with the program at 0x226, and reports nothing, because the
  // installed version is newer.
  EXPECT_EQ(store_.parts[kPartProgram].latest_version, 0x226) << "the replayed catalogue was read";

  ASSERT_EQ(RunUpdate(), 0u);
  // Nothing is fetched and the older program part is refused in the log, so the versions and files
  // stay as B left them.
  EXPECT_TRUE(FetchedPackages().empty());
  EXPECT_TRUE(Logged(lvl::min, "Refused part prg_rx_pro-226, older than the installed prg_rx_pro-227"));
  for (int part = 0; part < kPartRecordCount; ++part)
    EXPECT_EQ(store_.parts[part].installed_version, installed[part]) << PartTypeName(part);
  for (const auto& [name, bytes] : packages)
    EXPECT_TRUE(ReadWholeFile(setup_.File(name)) == bytes) << name;
}

// A catalogue that carries the database alone (as a server that publishes only databases
// would): the parts it leaves out have no latest version, which is no older release either.
TEST_F(UpdateFlowTest, PartsTheCatalogueLeavesOutKeepWhatIsInstalled) {
  const std::string server = scratch_.File("server");
  fs::copy(Server("B"), server);
  // B's latest database part, as B's own catalogue names it.
  PackageStore offered;
  offered.package_directory = server;
  SetupLog scratch_log;
  Catalogue b_catalogue(offered, scratch_log, server);
  ASSERT_EQ(b_catalogue.LoadProductCatalogue(), 0u);
  const PartRecord& vps = offered.parts[kPartVps];
  // A catalogue listing only B's latest database part and nothing else.
  const std::vector<CatalogueEntry> parts = {
      {server + "/" + Catalogue::PartInfoFileName(vps.latest_name, vps.latest_version), "vps"}};
  ASSERT_EQ(WriteCatalogue(server + "/prod-rx_pro.vpu", parts, {}, 1100000002, test::DemoKey()), "");
  WriteWholeFile(server + "/prod-rx_pro.vpu.stamp", "1100000002\r\n");
  ServeFrom(server);
  int32_t installed[kPartRecordCount];
  for (int part = 0; part < kPartRecordCount; ++part) installed[part] = store_.parts[part].installed_version;

  // Nothing to go to is no update, even for a part of which nothing is installed.
  Request({kPartNews});
  // Nothing installed for news, and nothing in the catalogue for it: still no update and no fetch.
  store_.parts[kPartNews].installed_version = -1;
  state_.m_bSomethingDone = true;
  ASSERT_EQ(updater_.CheckForUpdate(), 0u);
  EXPECT_FALSE(state_.m_bSomethingDone) << "a part without a latest version offered an update";
  // Nor is anything fetched for it.
  transport_.requests.clear();
  ASSERT_EQ(FetchPartInfos(context_), 0u);
  EXPECT_TRUE(Logged(lvl::min, "Part news is not in the catalogue and none is installed"));
  EXPECT_EQ(store_.parts[kPartNews].installed_version, -1);
  EXPECT_TRUE(transport_.requests.empty());
  // Restored before the full run, which expects news to keep its real installed version.
  store_.parts[kPartNews].installed_version = installed[kPartNews];

  Request({kPartProgram, kPartVps, kPartNews});
  ASSERT_EQ(RunUpdate(), 0u);
  for (int part : {kPartProgram, kPartNews}) {
    const PartRecord& record = store_.parts[part];
    EXPECT_FALSE(record.HasLatest()) << PartTypeName(part);
    EXPECT_EQ(record.installed_version, installed[part]) << PartTypeName(part);
    char line[160];
    // %x prints the version in hex without a prefix, so 0x227 becomes "-227", as the part names
    // are written.
    std::snprintf(line, sizeof line, "Part %s is not in the catalogue; the installed %s-%x stays", PartTypeName(part),
                  record.installed_name.c_str(), static_cast<unsigned>(record.installed_version));
    EXPECT_TRUE(Logged(lvl::min, line)) << line;
  }
  for (const LogEntry& entry : log_.entries())
    EXPECT_EQ(entry.text.find("Refused part"), std::string::npos) << entry.text;
  // The part the catalogue does list is updated.
  EXPECT_GT(store_.parts[kPartVps].installed_version, installed[kPartVps]);
  EXPECT_TRUE(store_.updated_parts.Test(kPartVps));
  EXPECT_FALSE(store_.updated_parts.Test(kPartProgram));
  EXPECT_FALSE(store_.updated_parts.Test(kPartNews));

  // Settled from the folder alone (no fetch), as a run from a local set does: the parts the
  // catalogue leaves out are not taken as installed at no version.
  Request({kPartNews, kPartVps});
  // With no fetch, the parts the catalogue leaves out keep their installed name and version.
  ASSERT_EQ(updater_.GetUpdateInfo(false, true), 0u);
  EXPECT_EQ(store_.parts[kPartNews].installed_version, installed[kPartNews]);
  EXPECT_FALSE(store_.parts[kPartNews].installed_name.empty());
}

TEST_F(UpdateFlowTest, MissingProgramFilesRequestTheProgramPart) {
  // The store knows no installed file: every file of an installed component is missing.
  const struct { int operation; int source; bool restart; bool components; bool requested; } kCases[] = {
      {INST_OP_UPDATE, kDldSrcInet, false, true, true},
      {INST_OP_UPDATE_GET_PACKAGES, kDldSrcInet, false, true, true},
      {INST_OP_UPDATE, kDldSrcInet, false, false, false},  // nothing installed: nothing missing
      {INST_OP_INSTALL, kDldSrcInet, false, true, false},
      {INST_OP_UPDATE, kDldSrcSfx, false, true, false},
      {INST_OP_UPDATE, kDldSrcInet, true, true, false},
  };
  for (const auto& c : kCases) {
    Request({kPartVps});
    state_.m_nOperation = c.operation;
    state_.DldSrc = c.source;
    context_.restart_pending = c.restart;
    // Setting all components makes every program file count as missing; clearing them leaves none
    // installed to be missing.
    if (c.components) store_.installed_components.SetAll();
    else store_.installed_components.ClearAll();
    EXPECT_EQ(updater_.GetUpdateInfo(false, true), 0u);
    EXPECT_EQ(store_.requested_parts().Test(kPartProgram), c.requested)
        << c.operation << " " << c.source << " " << c.restart << " " << c.components;
    EXPECT_TRUE(store_.requested_parts().Test(kPartVps));
  }
}

TEST_F(UpdateFlowTest, AnInstallationSetIsCopiedIntoTheSetupFolder) {
  const std::vector<std::string> kListed = {"prod-rx_pro.vpu",         "part-prg_rx_pro-226.vpu",
                                            "part-vps_rx_pro-a0101.vpu", "part-news_rx_pro-1.vpu",
                                            "part-setup_rx_pro-225.vpu", "servers.def",
                                            "servers_mirror.def"};
  const std::vector<std::string> kEngine = {"setup_rx_pro-225.vpu", "setif_rx_pro-225.vpu"};
  // The listed files come for both install rows and not for the update row; the engine packages
  // come only for an install from the sfx source.
  const struct { int operation; int source; bool engine; bool any; } kCases[] = {
      {INST_OP_INSTALL, kDldSrcSfx, true, true},
      {INST_OP_INSTALL, kDldSrcInet, false, true},
      {INST_OP_UPDATE, kDldSrcSfx, false, false},
  };
  for (const auto& c : kCases) {
    TempFolder setup;
    context_.folders.setup = setup.path();
    // A's published folder serves as the installation set the files are copied from.
    store_.package_directory = Server("A");
    state_.m_nOperation = c.operation;
    state_.DldSrc = c.source;
    ASSERT_EQ(updater_.GetUpdateInfo(false, true), 0u);
    EXPECT_EQ(CopyInstallationSet(context_), 0u);
    for (const std::string& name : kListed)
      EXPECT_EQ(fs::exists(setup.File(name)), c.any) << name << " " << c.operation << " " << c.source;
    for (const std::string& name : kEngine) {
      EXPECT_EQ(fs::exists(setup.File(name)), c.engine) << name << " " << c.operation << " " << c.source;
      if (c.engine) {
        EXPECT_TRUE(ReadWholeFile(setup.File(name)) == ReadWholeFile(Server("A") + "/" + name));
      }
    }
  }
  // A set that lacks a file it must have, or an engine package it does not describe.
  state_.m_nOperation = INST_OP_INSTALL;
  TempFolder incomplete, setup;
  context_.folders.setup = setup.path();
  // A set without servers.def fails the copy with 2.
  for (const auto& entry : fs::directory_iterator(Server("A")))
    if (entry.path().filename() != "servers.def") fs::copy_file(entry.path(), incomplete.File(entry.path().filename()));
  store_.package_directory = incomplete.path();
  EXPECT_EQ(CopyInstallationSet(context_), 2u);
  store_.package_directory = Server("A");
  // With the setif package's description dropped, the copy fails with 0x20000011.
  store_.package_infos[FindPackage("setif_rx_pro")].reset();
  EXPECT_EQ(CopyInstallationSet(context_), 0x20000011u);
}

}  // namespace
}  // namespace vrq
