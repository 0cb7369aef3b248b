// The update end to end: an installed product version A, the publisher's server trees of the
// product build's versions made by its release code, nginx serving them on loopback, and the
// real transport and downloader in a process of their own (update_runner).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "packages/catalogue.h"
#include "packages/vpu_package.h"
#include "publisher/dsa_sign.h"
#include "publisher/release.h"
#include "publisher/server_files.h"
#include "system/handles.h"
#include "tests/native/demo_key.h"
#include "tests/native/file_times.h"
#include "tests/native/temp_folder.h"
#include "tests/win/test_surroundings.h"
#include "tests/win/process_runner.h"

namespace vrq {
namespace {

namespace fs = std::filesystem;
using test::Env;
using test::WinePath;
using test::ReplaceAll;
using test::ReadWholeFile;
using test::WriteWholeFile;

// The parts argument given to update_runner; kNoSetupPart is used by runs that must leave the
// setup packages alone, as the last test's final check bears out.
constexpr unsigned kAllParts = 15, kNoSetupPart = 7;
// Passed to update_runner in place of "-"; the kill test creates a manual-reset event of this name
// and treats its signal as the moment the runner is saving.
constexpr char kEventName[] = "vrq-update-rebuild-saving";

// Toggles one bit of the middle byte, so the file keeps its size but no longer matches its
// signature or digest. For a 10-byte file, byte 5 changes. The file must not be empty.
void Damage(const std::string& path) {
  std::string bytes = ReadWholeFile(path);
  bytes[bytes.size() / 2] ^= 0x40;
  WriteWholeFile(path, bytes);
}

// The package descriptions a server offers.
struct Offer {
  // Marking every part installed makes LoadAllPartsVpus load the description of every package the
  // server offers; both loads must return 0.
  explicit Offer(const std::string& server) {
    store.package_directory = server;
    Catalogue catalogue(store, log, server);
    EXPECT_EQ(catalogue.LoadProductCatalogue(), 0u);
    for (PartRecord& part : store.parts) catalogue.SetPartInstalled(part);
    EXPECT_EQ(catalogue.LoadAllPartsVpus(), 0u);
  }
  // versions[0] is the version the server offers as current; the first test reads versions[1] as
  // the version a difference leads from.
  uint32_t Version(int package) const { return store.package_infos[package]->versions[0].version; }
  PackageStore store;
  SetupLog log;
};

class UpdateEndToEndTest : public ::testing::Test {
 protected:
  // Each test serves its files from a subfolder named after itself, so tests sharing one HTTP
  // server never see each other's trees. main_ and mirror_ are the same folders as the URLs, seen
  // as Wine paths.
  void SetUp() override {
    ASSERT_FALSE(Env("VRQ_PEER_HTTP_PORT").empty()) << "run through tests/peers/with_peers.py";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string site = info->name();
    const std::string base = "http://127.0.0.1:" + Env("VRQ_PEER_HTTP_PORT") + "/" + site;
    main_url_ = base + "/main";
    mirror_url_ = base + "/mirror";
    main_ = WinePath(Env("VRQ_PEER_WWW") + "/" + site + "/main");
    mirror_ = WinePath(Env("VRQ_PEER_WWW") + "/" + site + "/mirror");
    setup_ = program_ + "\\Setup";
    admin_ = setup_ + "\\admin";
    // storage_ and releases_ come from member initializers, so they are already set here.
    for (const std::string& folder : {main_, mirror_, setup_, storage_, releases_})
      fs::create_directories(folder);
  }

  // A's and B's release folders with this site's servers; `edit_b` may change B's release.
  void CopyReleases(const std::function<void(const std::string& folder, std::string& ini)>& edit_b = nullptr) {
    for (const char* version : {"A", "B"}) {
      const std::string folder = releases_ + "\\" + version;
      fs::copy(WinePath(VRQ_RELEASE_DIR) + "\\" + version, folder, fs::copy_options::recursive);
      std::string ini = ReadWholeFile(folder + "\\release.ini");
      ini = ReplaceAll(ini, "http://127.0.0.1/rx-mirror", mirror_url_);
      ini = ReplaceAll(ini, "http://127.0.0.1/rx", main_url_);
      // edit_b sees B's ini after the URL replacements and before it is written back.
      if (edit_b && version[0] == 'B') edit_b(folder, ini);
      WriteWholeFile(folder + "\\release.ini", ini);
    }
  }
  // Serves the release's tree on the main server and, with an additional-files list, on the
  // mirror.
  void Publish(const char* version, const std::string& additional_files = "[files]\r\ncount=0\r\n") {
    // BuildRelease returns an empty string on success. The mirror receives a copy of every file of
    // the main tree, and only the mirror gets the additional-files list.
    ASSERT_EQ(BuildRelease(releases_ + "\\" + version, main_, test::DemoKey()), "");
    for (const auto& entry : fs::directory_iterator(main_))
      fs::copy_file(entry.path(), mirror_ + "\\" + entry.path().filename().string());
    const std::string list = mirror_ + "\\addfiles_rx_pro.def";
    WriteWholeFile(list, additional_files);
    ASSERT_EQ(AppendDigestBlock(list, ";"), "");
    // The same number the additional-files test lists as each file's time.
    WriteWholeFile(list + ".stamp", "1102000000\r\n");
  }
  // The product installed at A: A's server tree in the setup folder. With `current_from`, each
  // package file that server also has is its copy (byte for byte the same for a package that did
  // not change, since the publisher's signatures depend only on the bytes), the setup packages
  // only `with_setup`: A's setup part information describes A's.
  void InstallA(const std::string& current_from = "", bool with_setup = false) {
    // A's tree is built in scratch space and is never served; it only supplies the installed
    // files.
    const std::string server = scratch_.File("server-A");
    ASSERT_EQ(BuildRelease(releases_ + "\\A", server, test::DemoKey()), "");
    for (const auto& entry : fs::directory_iterator(server)) {
      if (entry.path().extension() == ".stamp") continue;
      const std::string name = entry.path().filename().string();
      // A name such as "winsys-2.vpu" that main_ also has is taken from there. Names starting
      // "part-" or "prod-" always come from A's own tree, and setup packages come from there too
      // unless with_setup is set.
      const bool setup_package = name.rfind("setup_rx_pro-", 0) == 0 || name.rfind("setif_rx_pro-", 0) == 0;
      const std::string from = !current_from.empty() && name.rfind("part-", 0) != 0 &&
                                       name.rfind("prod-", 0) != 0 && (with_setup || !setup_package) &&
                                       fs::exists(current_from + "\\" + name)
                                   ? current_from + "\\" + name
                                   : entry.path().string();
      fs::copy_file(from, setup_ + "\\" + name);
    }
  }

  test::ProcessResult Run(unsigned parts, const char* event = "-") {
    return test::RunProgram(test::ProgramFolder() + "\\update_runner.exe",
                            {program_, storage_, std::to_string(parts), event});
  }
  // The caller owns the returned process handle; the kill test wraps it at once.
  HANDLE Start(unsigned parts, const char* event) {
    return test::StartProgram(test::ProgramFolder() + "\\update_runner.exe",
                              {program_, storage_, std::to_string(parts), event});
  }
  std::string Log() const { return ReadWholeFile(storage_ + "\\update.log"); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  // The package files the runs fetched with success, by name.
  std::multiset<std::string> Fetched() const {
    std::multiset<std::string> names;
    // A log line "DldPackage: <setup_>\winsys-2-1.vpu, returned 0x00000000" yields
    // "winsys-2-1.vpu", the text up to the first comma. Lines with any other return code are
    // skipped, and a multiset keeps a file fetched twice counted twice.
    const std::string log = Log(), prefix = "DldPackage: " + setup_ + "\\", ok = ", returned 0x00000000";
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
      // On a final line without a newline, end is npos and substr simply takes the rest of the
      // log.
      const size_t end = log.find('\n', at);
      const std::string line = log.substr(at + prefix.size(), end - at - prefix.size());
      if (line.find(ok) != std::string::npos) names.insert(line.substr(0, line.find(',')));
    }
    return names;
  }
  std::vector<std::string> SetupFilesOf(const char* package) const {
    return ListFiles(setup_, std::string(package) + "-", ".vpu");
  }
  // Every package but the other interface language's news is the server's, and alone.
  void ExpectTheServersPackages(const std::string& server) {
    const Offer offer(server);
    for (int p = 0; p < kPackageCount; ++p) {
      if (p == NewsPackageForLanguage(0x405)) continue;
      const std::string full = FullPackageFileName(kPackageTable[p].name, offer.Version(p));
      // Exactly one setup file per package, and it must be the full package of the server's
      // current version.
      EXPECT_EQ(SetupFilesOf(kPackageTable[p].name), std::vector<std::string>{full});
      EXPECT_TRUE(ReadWholeFile(setup_ + "\\" + full) == ReadWholeFile(server + "\\" + full)) << full;
    }
  }

  // Must be declared before program_, storage_ and releases_, whose initializers call it; members
  // are initialized in declaration order.
  test::TempFolder scratch_;
  const std::string program_ = scratch_.File("Ravix");
  const std::string storage_ = scratch_.File("storage");
  const std::string releases_ = scratch_.File("releases");
  std::string setup_, admin_, main_, mirror_, main_url_, mirror_url_;
};

TEST_F(UpdateEndToEndTest, AnInstalledAIsUpdatedToBThroughDifferences) {
  CopyReleases();
  Publish("B");
  // with_setup lets A's setup packages be the server's copies wherever the server has the same
  // names, so a changed engine is what differs.
  InstallA(main_, /*with_setup=*/true);
  // B comes with a newer engine: it is fetched first and the run ends with it.
  const test::ProcessResult engine = Run(kAllParts);
  ASSERT_TRUE(engine.started);
  // The exit code this test pairs with replaced.txt in storage: the run that swaps the engine
  // stops there.
  EXPECT_EQ(engine.exit_code, 0x20000010u);
  EXPECT_TRUE(fs::exists(storage_ + "\\replaced.txt"));
  // The next run (the new engine's) takes the rest.
  const test::ProcessResult rest = Run(kNoSetupPart);
  EXPECT_EQ(rest.exit_code, 0u);
  ExpectTheServersPackages(main_);

  // Only what changed came, and as a difference wherever the server leads from A's version.
  const Offer a(scratch_.File("server-A")), b(main_);
  std::multiset<std::string> expected;
  bool any_difference = false;
  for (int p = 0; p < kPackageCount; ++p) {
    if (p == NewsPackageForLanguage(0x405) || a.Version(p) == b.Version(p)) continue;
    const auto& versions = b.store.package_infos[p]->versions;
    // A difference is expected only when the server's previous version is exactly A's; otherwise
    // the full package must have been fetched.
    const bool difference = versions.size() > 1 && versions[1].version == a.Version(p);
    any_difference |= difference;
    expected.insert(difference ? DiffPackageFileName(kPackageTable[p].name, b.Version(p), a.Version(p))
                               : FullPackageFileName(kPackageTable[p].name, b.Version(p)));
  }
  // Guards that the release pair really exercises differences, so the comparison below cannot pass
  // on full packages alone.
  EXPECT_TRUE(any_difference);
  EXPECT_EQ(Fetched(), expected);
}

TEST_F(UpdateEndToEndTest, AMissingSecondDifferenceFallsBackToTheFullPackageAndTheRunSucceeds) {
  // A third winsys version, reached from A's through B's: two steps.
  CopyReleases([](const std::string& folder, std::string& ini) {
    WriteWholeFile(folder + "\\extra.bin", "a file only the third winsys has");
    WriteWholeFile(folder + "\\lists\\winsys-3.list",
                   ReadWholeFile(folder + "\\lists\\winsys-2.list") + "../extra.bin\n");
    // The ini now names a third winsys payload with two previous versions, so the publisher builds
    // winsys-3-2 and winsys-2-1, as the next assertion checks.
    ini = ReplaceAll(ini, "version=2\npayload=@lists/winsys-2.list\nprevious=1:@../A/lists/winsys-1.list",
                     "version=3\npayload=@lists/winsys-3.list\n"
                     "previous=2:@lists/winsys-2.list, 1:@../A/lists/winsys-1.list");
    ini = ReplaceAll(ini, "version=227\n", "version=228\n");
  });
  Publish("B");
  ASSERT_TRUE(fs::exists(main_ + "\\winsys-3-2.vpu") && fs::exists(main_ + "\\winsys-2-1.vpu"));
  InstallA(main_);
  // Removed from both servers, so the second step can come from neither: the run applies
  // winsys-2-1, fails on 3-2 and then fetches the full winsys-3.
  for (const std::string& server : {main_, mirror_}) fs::remove(server + "\\winsys-3-2.vpu");

  const test::ProcessResult run = Run(kNoSetupPart);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(Logged("Diff ok, created: winsys-2.vpu"));
  EXPECT_TRUE(Logged("ERROR: Diff winsys-3-2 failed"));
  EXPECT_EQ(Fetched().count("winsys-2-1.vpu"), 1u);
  EXPECT_EQ(Fetched().count("winsys-3.vpu"), 1u);
  EXPECT_EQ(SetupFilesOf("winsys"), std::vector<std::string>{"winsys-3.vpu"});
  EXPECT_TRUE(ReadWholeFile(setup_ + "\\winsys-3.vpu") == ReadWholeFile(main_ + "\\winsys-3.vpu"));
}

TEST_F(UpdateEndToEndTest, ABrokenDifferenceAndABrokenFullPackageAreDeletedAndEndTheRun) {
  CopyReleases();
  Publish("B");
  InstallA(main_);
  // Kept so the check at the end can show that the failed run left the installed package byte for
  // byte.
  const std::string installed = ReadWholeFile(setup_ + "\\rx_pro_core-1f2.vpu");
  ASSERT_FALSE(installed.empty());
  for (const std::string& server : {main_, mirror_})
    for (const char* name : {"rx_pro_core-1f3-1f2.vpu", "rx_pro_core-1f3.vpu"}) Damage(server + "\\" + name);
  const test::ProcessResult run = Run(kNoSetupPart);
  EXPECT_EQ(run.exit_code, 0x20000011u);
  EXPECT_TRUE(Logged("ERROR: Diff rx_pro_core-1f3-1f2 failed"));
  EXPECT_TRUE(Logged("DldPackage: " + setup_ + "\\rx_pro_core-1f3.vpu, returned 0x20000011"));
  // Neither broken file stays; the installed package does, untouched: the product is repaired
  // from it and the next run's differences start from it.
  EXPECT_EQ(SetupFilesOf("rx_pro_core"), std::vector<std::string>{"rx_pro_core-1f2.vpu"});
  EXPECT_TRUE(ReadWholeFile(setup_ + "\\rx_pro_core-1f2.vpu") == installed);
}

TEST_F(UpdateEndToEndTest, AForbiddenBuildReplacesItsEngine) {
  CopyReleases();
  // Without current_from the setup folder holds only A's own files, and the servers then publish A
  // itself.
  InstallA();
  Publish("A");
  for (const std::string& server : {main_, mirror_}) {
    std::vector<CatalogueEntry> parts;
    for (const char* type : {"program", "vps", "news", "setup"}) {
      const std::vector<std::string> info = ListFiles(server, std::string("part-") +
          (type[0] == 'p' ? "prg_" : type[0] == 'v' ? "vps" : type[0] == 'n' ? "news" : "setup"), ".vpu");
      ASSERT_EQ(info.size(), 1u) << type;
      parts.push_back({server + "\\" + info[0], type});
    }
    // The catalogue is rewritten over the same four part files with the list {549} and a newer
    // stamp; with it the runner logs the current version as forbidden and replaces its engine.
    ASSERT_EQ(WriteCatalogue(server + "\\prod-rx_pro.vpu", parts, {549}, 1100000001, test::DemoKey()), "");
    WriteWholeFile(server + "\\prod-rx_pro.vpu.stamp", "1100000001\r\n");
  }
  const test::ProcessResult run = Run(kNoSetupPart);
  EXPECT_EQ(run.exit_code, 0x20000010u);
  EXPECT_TRUE(Logged("Forcing program update, current version is forbidden"));
  EXPECT_TRUE(fs::exists(storage_ + "\\replaced.txt"));
}

TEST_F(UpdateEndToEndTest, EveryServerInMaintenanceEndsTheRunWithTheSelectionError) {
  CopyReleases();
  Publish("B");
  InstallA(main_);
  // The main list uses a text signature and the mirror list a digest, so both forms are read. Each
  // names one server with its last field set, the state the test name calls maintenance.
  ASSERT_EQ(WriteServerDefinitions(main_ + "\\servers.def", {{"m1", main_url_, "", "", true}}, 1,
                                   DefinitionSigning::kTextSignature, test::DemoKey()), "");
  ASSERT_EQ(WriteServerDefinitions(main_ + "\\servers_mirror.def", {{"r1", mirror_url_, "", "", true}}, 1,
                                   DefinitionSigning::kDigest, test::DemoKey()), "");
  for (const char* name : {"servers.def", "servers_mirror.def"}) {
    // Newer stamps than the trees' own make the runner take the new definitions.
    WriteWholeFile(main_ + "\\" + name + ".stamp", "1102000001\r\n");
    for (const std::string suffix : {"", ".stamp"}) {
      // The C++ library's overwriting copy fails under Wine: the old file goes first.
      fs::remove(mirror_ + "\\" + name + suffix);
      fs::copy_file(main_ + "\\" + name + suffix, mirror_ + "\\" + name + suffix);
    }
  }
  const test::ProcessResult run = Run(kNoSetupPart);
  EXPECT_EQ(run.exit_code, 0x2000001Bu);
  // The new definitions reach the setup folder, yet no catalogue is ever asked for.
  EXPECT_TRUE(ReadWholeFile(setup_ + "\\servers.def") == ReadWholeFile(main_ + "\\servers.def"));
  EXPECT_FALSE(Logged("prod-rx_pro.vpu"));
}

TEST_F(UpdateEndToEndTest, AdditionalFilesAreKeptOrFetchedAndATraversalIsRefused) {
  CopyReleases();
  const std::string fresh = "the mirror's copy of an additional file";
  const std::string size = std::to_string(fresh.size());
  const std::string listed = "1102000000";
  // The entries name folder "add" on the mirror; the zeroed digest field is the same for all four,
  // so only time and size tell the local files apart.
  Publish("B", "[files]\r\ncount=4\r\n"
               "file0=add,same_time.txt," + size + ",00000000000000000000000000000000," + listed + "\r\n"
               "file1=add,same_size.txt," + size + ",00000000000000000000000000000000," + listed + "\r\n"
               "file2=add,other_size.txt," + size + ",00000000000000000000000000000000," + listed + "\r\n"
               "file3=add,..\\escaped.txt," + size + ",00000000000000000000000000000000," + listed + "\r\n");
  fs::create_directories(mirror_ + "\\add");
  for (const char* name : {"same_time.txt", "same_size.txt", "other_size.txt"})
    WriteWholeFile(mirror_ + "\\add\\" + name, fresh);
  // Placed at the mirror's root so that a followed traversal would find a file and leave
  // setup_\escaped.txt behind.
  WriteWholeFile(mirror_ + "\\escaped.txt", fresh);
  InstallA(main_);
  fs::create_directories(admin_);
  // same_time has the listed time but other content, same_size the listed size but an older time,
  // and other_size neither; only other_size is replaced by the mirror's copy.
  const struct { const char* name; std::string content; int64_t time; } kLocal[] = {
      {"same_time.txt", "old", 1102000000},
      {"same_size.txt", std::string(fresh.size(), '='), 1000000000},
      {"other_size.txt", "old", 1000000000},
  };
  for (const auto& l : kLocal) {
    WriteWholeFile(admin_ + "\\" + l.name, l.content);
    ASSERT_TRUE(test::SetModificationTime(admin_ + "\\" + l.name, l.time));
  }
  const test::ProcessResult run = Run(kNoSetupPart);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(ReadWholeFile(admin_ + "\\same_time.txt"), "old");
  EXPECT_EQ(ReadWholeFile(admin_ + "\\same_size.txt"), std::string(fresh.size(), '='));
  EXPECT_EQ(ReadWholeFile(admin_ + "\\other_size.txt"), fresh);
  EXPECT_FALSE(fs::exists(setup_ + "\\escaped.txt"));
  EXPECT_TRUE(Logged("Refused additional file file3: '..\\escaped.txt' from 'add' would leave its folder"));
}

TEST_F(UpdateEndToEndTest, ARunKilledWhileRebuildingLeavesAStoreTheNextRunFinishes) {
  CopyReleases();
  Publish("B");
  InstallA(main_);
  // Manual-reset and unsignalled; the runner signals it when it starts saving.
  const ScopedHandle saving(CreateEventA(nullptr, TRUE, FALSE, kEventName));
  ASSERT_TRUE(saving);
  int killed = 0;
  for (int round = 0; round < 4; ++round) {
    // Reset each round, since a manual-reset event stays signalled from the previous round.
    ResetEvent(saving.get());
    const ScopedHandle run(Start(kNoSetupPart, kEventName));
    ASSERT_TRUE(run);
    HANDLE both[] = {saving.get(), run.get()};
    // WAIT_OBJECT_0 means the event came first, because it is first in the array; WAIT_OBJECT_0 +
    // 1 means the runner ended before saving, for example when earlier rounds left nothing to
    // rebuild.
    const DWORD woke = WaitForMultipleObjects(2, both, FALSE, 120000);
    ASSERT_NE(woke, static_cast<DWORD>(WAIT_TIMEOUT));
    if (woke == WAIT_OBJECT_0) {
      // A little later each round: into the rebuild, the save or the steps after it.
      Sleep(round * 3);
      TerminateProcess(run.get(), 9);
      ++killed;
    }
    ASSERT_EQ(WaitForSingleObject(run.get(), 60000), WAIT_OBJECT_0);
  }
  // At least one round must really have been killed, or the test would show nothing about an
  // interrupted store.
  EXPECT_GT(killed, 0);
  const test::ProcessResult finish = Run(kNoSetupPart);
  // The run after the kills must complete the interrupted work.
  EXPECT_EQ(finish.exit_code, 0u);
  // The setup packages were not asked for: A's stay, the rest is B's.
  for (const char* name : {"rx_pro_core", "rx_pro_dll409", "rxscan", "winsys", "news409", "vpsm"}) {
    const std::vector<std::string> files = SetupFilesOf(name);
    ASSERT_EQ(files.size(), 1u) << name;
    EXPECT_TRUE(ReadWholeFile(setup_ + "\\" + files[0]) == ReadWholeFile(main_ + "\\" + files[0])) << files[0];
  }
}

}  // namespace
}  // namespace vrq
