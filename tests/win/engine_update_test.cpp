// The real engine's "/update" end to end: the product installed at version A (its key, setup.ini,
// its program files and A's packages in the setup folder), B's server tree made by the publisher
// and served by nginx on loopback, and B's engine run as the update's second half runs it, after
// the first half has replaced A's engine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/file_listing.h"
#include "publisher/dsa_sign.h"
#include "publisher/release.h"
#include "tests/native/demo_key.h"
#include "tests/win/engine_update_fixture.h"
#include "tests/win/process_runner.h"
#include "tests/win/test_surroundings.h"

namespace vrq {
namespace {

namespace fs = std::filesystem;
using test::Env;
using test::WinePath;
using test::ReplaceAll;
using test::ReadWholeFile;
using test::WriteWholeFile;
using test::EngineUpdateTest;

// "/update /verysilent" takes every part from A to B in one run, program code at the next
// restart; after it the same run again finds nothing to do and changes nothing.
TEST_F(EngineUpdateTest, AnInstalledAIsUpdatedToBAndTheSameRunAgainDoesNothing) {
  PublishB();
  InstallA();
  UseEngineOfB();
  const std::string program_a = ReadWholeFile(program_folder_ + "\\rxhRavix.exe");
  ASSERT_NE(ReadWholeFile(program_folder_ + "\\readme.txt"), B("readme.txt"));
  ASSERT_NE(program_a, B("rxhRavix.exe"));

  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000000u) << SetupLogText();
  for (const char* line : {"Entering:UpdateInstallPackages", "setup: updated", "news: updated",
                           "Return code: 0x20000000 [Something done]", "NeedReboot=true"})
    EXPECT_TRUE(Logged(line)) << line;
  // Data at once, program code at the restart.
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\readme.txt"), B("readme.txt"));
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\rxhRavix.exe"), program_a);
  // B's changed program package came and took the place of A's.
  EXPECT_FALSE(ListFiles(setup_, "rx_pro_core-1f3", ".vpu").empty());
  EXPECT_TRUE(ListFiles(setup_, "rx_pro_core-1f2", ".vpu").empty());

  char system[MAX_PATH];
  ASSERT_NE(GetSystemDirectoryA(system, MAX_PATH), 0u);
  const test::ProcessResult restart =
      test::RunProgram(std::string(system) + "\\wineboot.exe", {"-r"});  // Wine's restart
  ASSERT_TRUE(restart.started);
  ASSERT_FALSE(restart.timed_out);
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\rxhRavix.exe"), B("rxhRavix.exe"));

  const std::string database = ReadWholeFile(program_folder_ + "\\DATA\\400.vps");
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000001u) << SetupLogText();
  EXPECT_TRUE(Logged("Return code: 0x20000001 [Nothing done]"));
  // Nothing came, so nothing was installed: setup.log holds the first run's installation alone.
  const std::string log = SetupLogText();
  const std::string installing = "Entering:UpdateInstallPackages";
  EXPECT_EQ(log.find(installing), log.rfind(installing));
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\DATA\\400.vps"), database);
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\rxhRavix.exe"), B("rxhRavix.exe"));
}

// Someone on the path serves genuine files changed after signing, or files signed with another
// key: the run is refused with the package error, and the installation stays A's as it was.
TEST_F(EngineUpdateTest, FilesChangedAfterSigningOrSignedByAnotherKeyInstallNothing) {
  const DsaPrivateKey stranger = GenerateDsaKey();
  const struct {
    const char* description;
    std::vector<const char*> files;
    bool resign;  // signed again with the stranger's key, else one byte changed
  } cases[] = {
      // First: a catalogue that was once taken is not fetched again while its stamp stays.
      {"the catalogue signed with another key", {"prod-rx_pro.vpu"}, true},
      {"the core package's difference and full package changed",
       {"rx_pro_core-1f3-1f2.vpu", "rx_pro_core-1f3.vpu"}, false},
  };
  PublishB();
  InstallA();
  UseEngineOfB();
  const std::string readme = ReadWholeFile(program_folder_ + "\\readme.txt");
  const std::string database = ReadWholeFile(program_folder_ + "\\DATA\\400.vps");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<std::pair<std::string, std::string>> genuine;
    for (const std::string& server : {main_, mirror_}) {
      for (const char* name : c.files) {
        const std::string path = server + "\\" + name;
        std::string bytes = ReadWholeFile(path);
        ASSERT_GT(bytes.size(), 100u);
        genuine.emplace_back(path, bytes);
        if (c.resign) {
          WriteWholeFile(path, bytes.substr(0, bytes.size() - 48));  // without its trailer
          ASSERT_EQ(AppendTrailer(path, stranger), "");
        } else {
          bytes[bytes.size() / 2] ^= 0x10;
          WriteWholeFile(path, bytes);
        }
      }
    }
    EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000011u) << SetupLogText();
    EXPECT_EQ(ReadWholeFile(program_folder_ + "\\readme.txt"), readme);
    EXPECT_EQ(ReadWholeFile(program_folder_ + "\\DATA\\400.vps"), database);
    EXPECT_FALSE(Logged("Entering:UpdateInstallPackages"));
    EXPECT_EQ(ReadWholeFile(setup_ + "\\setup.ini").find("prg_rx_pro-227"), std::string::npos);
    for (const auto& [path, bytes] : genuine) WriteWholeFile(path, bytes);  // for the next case
  }
}

// "/checkupdate" tells whether the server has something newer and changes nothing.
TEST_F(EngineUpdateTest, CheckUpdateTellsWhetherTheServerHasSomethingNewAndInstallsNothing) {
  PublishB();
  InstallA();
  UseEngineOfB();
  const std::string readme = ReadWholeFile(program_folder_ + "\\readme.txt");
  EXPECT_EQ(RunEngine({"/checkupdate", "/verysilent"}), 0x20000000u) << SetupLogText();
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\readme.txt"), readme);
  EXPECT_FALSE(Logged("Entering:UpdateInstallPackages"));
  EXPECT_TRUE(ListFiles(setup_, "rx_pro_core-1f3", ".vpu").empty()) << "no package fetched";

  // The server of the installed version itself has nothing new.
  for (const std::string& server : {main_, mirror_})
    for (const auto& entry : fs::directory_iterator(server)) fs::remove(entry.path());
  ASSERT_EQ(BuildRelease(releases_ + "\\A", main_, test::DemoKey()), "");
  for (const auto& entry : fs::directory_iterator(main_))
    fs::copy_file(entry.path(), mirror_ + "\\" + entry.path().filename().string());
  EXPECT_EQ(RunEngine({"/checkupdate", "/verysilent"}), 0x20000001u) << SetupLogText();
}

// "/update /updatevps" brings the database alone, without the checks an update of product
// files needs. A's own engine runs: its program files are current for it.
TEST_F(EngineUpdateTest, UpdateVpsBringsTheDatabaseAloneWithoutThePreRunCheck) {
  PublishB();
  InstallA();
  const std::string readme = ReadWholeFile(program_folder_ + "\\readme.txt");
  EXPECT_EQ(RunEngine({"/update", "/updatevps", "/verysilent"}), 0x20000000u) << SetupLogText();
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\DATA\\400.vps"),
            ReadWholeFile(releases_ + "\\B\\vps\\vpsm-a0102.db"));
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\readme.txt"), readme);
  EXPECT_FALSE(Logged("PreRunCheck")) << "no pre-run check for the database alone";
  EXPECT_TRUE(ListFiles(setup_, "rx_pro_core-1f3", ".vpu").empty()) << "no program package fetched";
}

// "/getvpus" without the product: the list of files a set for this selection needs, each one
// that the loaded catalogue names and the folder holds, into admin.ini.
TEST_F(EngineUpdateTest, GetVpusListsThePackagesOfTheCatalogueInTheSetsFolder) {
  const std::string set = scratch_.File("set");
  ASSERT_EQ(BuildRelease(releases_ + "\\A", set, test::DemoKey()), "");
  EXPECT_EQ(RunEngine({"/getvpus", "/sfxstorage", set, "/verysilent"}), 0x20000000u) << SetupLogText();

  const std::string admin = source_folder_ + "\\admin.ini";
  std::vector<std::string> listed;
  for (int n = 1;; ++n) {
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA("Packages", ("Package" + std::to_string(n)).c_str(), "", value,
                             sizeof value, admin.c_str());
    if (!*value) break;
    listed.push_back(value);
  }
  ASSERT_FALSE(listed.empty()) << ReadWholeFile(admin);
  for (const char* file : {"vps-a0100.vpu", "vpsm-a0101.vpu", "news409-1.vpu", "news405-1.vpu",
                           "setup_rx_pro-225.vpu", "setif_rx_pro-225.vpu",
                           "part-prg_rx_pro-226.vpu", "prod-rx_pro.vpu", "servers.def"})
    EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end()) << file;
  for (const std::string& file : listed) EXPECT_TRUE(fs::exists(set + "\\" + file)) << file;
}

}  // namespace
}  // namespace vrq
