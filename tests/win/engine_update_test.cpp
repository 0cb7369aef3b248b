// The real engine's "/update" end to end: the product installed at version A (its key, setup.ini,
// its program files and A's packages in the setup folder), B's server tree made by the publisher
// and served by nginx on loopback, and B's engine run as the update's second half runs it, after
// the first half has replaced A's engine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/file_listing.h"
#include "publisher/dsa_sign.h"
#include "publisher/release.h"
#include "tests/native/published_program.h"
#include "tests/native/demo_key.h"
#include "tests/win/engine_update_fixture.h"
#include "tests/win/event_waiter.h"
#include "tests/win/process_runner.h"
#include "tests/win/test_surroundings.h"
#include "tests/win/wine_machine.h"
#include "tests/native/occurrences.h"

namespace vrq {
namespace {

using test::RestartWindows;
using test::Occurrences;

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
  const size_t stock_takings = Occurrences(SetupLogText(), "SetExistingFilesBitmap:");

  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000000u) << SetupLogText();
  EXPECT_EQ(Occurrences(SetupLogText(), "SetExistingFilesBitmap:"), stock_takings + 1)
      << "the installed files are taken stock of once per run";
  for (const char* line : {"Entering:UpdateInstallPackages", "setup: updated", "news: updated",
                           "Return code: 0x20000000 [Something done]", "NeedReboot=true"})
    EXPECT_TRUE(Logged(line)) << line;
  // Data at once, program code at the restart.
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\readme.txt"), B("readme.txt"));
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\rxhRavix.exe"), program_a);
  // B's changed program package came and took the place of A's.
  EXPECT_FALSE(ListFiles(setup_, "rx_pro_core-1f3", ".vpu").empty());
  EXPECT_TRUE(ListFiles(setup_, "rx_pro_core-1f2", ".vpu").empty());

  RestartWindows();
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

// The update as it runs in the field: A's engine finds a newer setup part on B's server, brings
// B's engine and ends with 0x20000010; the product puts that engine in place and starts the same
// command again, which takes program, database and news to B and tells the resident
// protection that a new database is there.
TEST_F(EngineUpdateTest, TheWholeUpdateIsTwoRunsOfTheSameCommand) {
  PublishB();
  InstallA();
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000010u) << SetupLogText();
  ASSERT_TRUE(CopyFileA((setup_ + "\\setup.ovr").c_str(), engine_.c_str(), FALSE));
  {
    test::EventWaiter waiter("Global\\vpsNew.sig");
    EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000000u) << SetupLogText();
    EXPECT_TRUE(waiter.Pulsed()) << "no announcement of the new database";
  }
  EXPECT_TRUE(Logged("Running setup_rx_pro-226 (550)"));
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\readme.txt"), B("readme.txt"));
  EXPECT_TRUE(ReadWholeFile(program_folder_ + "\\DATA\\400.vps") ==
              ReadWholeFile(releases_ + "\\B\\vps\\vpsm-a0102.db")) << "400.vps is not B's database";
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\DATA\\iBrief.htm"),
            ReadWholeFile(releases_ + "\\B\\news\\news409.htm"));
  const std::string ini = ReadWholeFile(setup_ + "\\setup.ini");
  for (const char* part : {"part.program=prg_rx_pro-227", "part.setup=setup_rx_pro-226",
                           "part.news=news_rx_pro-2", "part.vps=vps_rx_pro-a0102"})
    EXPECT_NE(ini.find(part), std::string::npos) << part << "\n" << ini;
  // B's engine is current with the server: a third run finds nothing, not another engine.
  RestartWindows();
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000001u) << SetupLogText();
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

// Someone on the path serves, under the name and size of B's engine package, one the publisher
// did sign: A's own engine. A's engine, looking for the next one, must refuse it as broken: B's
// part information pins B's package. Nothing becomes the next engine.
TEST_F(EngineUpdateTest, ASignedEnginePackageThatIsNotThePinnedOneIsRefusedAsBroken) {
  PublishB();
  InstallA();
  const std::string full = "setup_rx_pro-226.vpu";
  std::vector<uint8_t> engine_a;
  ASSERT_TRUE(LoadFullPackage(setup_ + "\\setup_rx_pro-225.vpu", &engine_a));
  // A's engine in a package of B's size: zeros after the stream, which no reader looks at, then
  // the publisher's trailer. The two engines differ by a few bytes either way from build to
  // build: when A's is the larger, its tail is left out until it fits.
  const std::string impostor = scratch_.File("impostor.vpu");
  const std::string genuine = ReadWholeFile(main_ + "\\" + full);
  std::string unsigned_bytes;
  for (size_t kept = engine_a.size(); kept > 0;) {
    ASSERT_TRUE(SaveFullPackage(impostor, engine_a.data(), kept));
    unsigned_bytes = ReadWholeFile(impostor);
    if (unsigned_bytes.size() + 48 <= genuine.size()) break;
    const size_t excess = unsigned_bytes.size() + 48 - genuine.size() + 4096;
    kept = kept > excess ? kept - excess : 0;
  }
  ASSERT_LE(unsigned_bytes.size() + 48, genuine.size()) << "A's engine package does not fit";
  WriteWholeFile(impostor, unsigned_bytes + std::string(genuine.size() - 48 - unsigned_bytes.size(), '\0'));
  ASSERT_EQ(AppendTrailer(impostor, test::DemoKey()), "");
  const std::string forged = ReadWholeFile(impostor);
  ASSERT_EQ(forged.size(), genuine.size());
  ASSERT_NE(forged.substr(forged.size() - 48, 40), genuine.substr(genuine.size() - 48, 40));
  for (const std::string& server : {main_, mirror_}) {
    fs::remove(server + "\\setup_rx_pro-226-225.vpu");  // the full package must come
    WriteWholeFile(server + "\\" + full, forged);
  }
  const std::string engine = ReadWholeFile(engine_);

  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000011u) << SetupLogText();
  EXPECT_TRUE(Logged("DldPackage: " + setup_ + "\\" + full + ", returned 0x20000011")) << SetupLogText();
  EXPECT_TRUE(Logged("Return code: 0x20000011 [The package is broken.]")) << SetupLogText();
  for (const std::string& name : {std::string("setup.ovr"), std::string("setiface.ovr"), full})
    EXPECT_FALSE(fs::exists(setup_ + "\\" + name)) << name;
  EXPECT_TRUE(ReadWholeFile(engine_) == engine) << "the engine itself was changed";
  EXPECT_FALSE(Logged("Entering:UpdateInstallPackages"));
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

  // A list that cannot be written is no success (a folder in admin.ini's place).
  ASSERT_TRUE(DeleteFileA(admin.c_str()));
  ASSERT_TRUE(CreateDirectoryA(admin.c_str(), nullptr));
  const uint32_t blocked = RunEngine({"/getvpus", "/sfxstorage", set, "/verysilent"});
  EXPECT_NE(blocked, 0x20000000u);
  EXPECT_NE(blocked, 0x20000001u);
  EXPECT_TRUE(Logged("ERROR: Cannot write " + admin + " [Packages] Package1, code:0x00000005"))
      << SetupLogText();
  RemoveDirectoryA(admin.c_str());
}

// The text after `prefix` up to the line's end, in the last line of the setup log holding it.
std::string LastLoggedValue(const std::string& log, const std::string& prefix) {
  const size_t at = log.rfind(prefix);
  if (at == std::string::npos) return "(not logged: " + prefix + ")";
  const size_t from = at + prefix.size();
  return log.substr(from, log.find_first_of("\r\n", from) - from);
}

std::string SummaryValue(const std::string& setup_ini, const char* key) {
  char value[512] = "";
  GetPrivateProfileStringA("UpdateSummary", key, "(none)", value, sizeof value, setup_ini.c_str());
  return value;
}

// A's engine meets B's server, whose setup part is a newer engine: the run brings the next
// engine and its interface library into the setup folder and ends there, with the product
// still A's, for the next engine to carry on. That engine's "/updatesetiface" then puts the
// new interface library in place and drops the obsolete registry value.
TEST_F(EngineUpdateTest, ANewSetupOnTheServerIsLeftBesideTheEngineAndTheProductStaysA) {
  ReportStatisticsToFaultServer();
  PublishB();
  InstallA();
  const std::string engine_b = ReadWholeFile(releases_ + "\\B\\setup\\setup_rx_pro.exe");
  const std::string interface_b = ReadWholeFile(releases_ + "\\B\\setup\\setiface.dll");
  ASSERT_NE(ReadWholeFile(engine_), engine_b);
  ASSERT_FALSE(interface_b.empty());
  ASSERT_TRUE(WriteWholeFile(setup_ + "\\setiface.dll", "an interface library of an earlier engine"));
  const std::string readme = ReadWholeFile(program_folder_ + "\\readme.txt");
  const std::string program = ReadWholeFile(program_folder_ + "\\rxhRavix.exe");
  const std::string database = ReadWholeFile(program_folder_ + "\\DATA\\400.vps");
  const std::string news = ReadWholeFile(program_folder_ + "\\DATA\\iBrief.htm");

  // Silent, not very silent: a note that is no failure shows no error box either.
  EXPECT_EQ(RunEngine({"/update", "/silent"}), 0x20000010u) << SetupLogText();
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  for (const char* line : {"setup: updated", "setif: updated",
                           "Return code: 0x20000010 [New setup available.]"})
    EXPECT_TRUE(Logged(line)) << line;
  EXPECT_TRUE(test::IsPublishedProgram(setup_ + "\\setup.ovr", engine_b)) << "setup.ovr is not B's engine";
  EXPECT_TRUE(ReadWholeFile(setup_ + "\\setiface.ovr") == interface_b) << "setiface.ovr is not B's library";
  EXPECT_TRUE(ReadWholeFile(setup_ + "\\setiface.dll") == interface_b) << "setiface.dll is not B's library";
  // Installing B is the new engine's business: nothing of the product changed.
  EXPECT_FALSE(Logged("Entering:UpdateInstallPackages"));
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\readme.txt"), readme);
  EXPECT_TRUE(ReadWholeFile(program_folder_ + "\\rxhRavix.exe") == program) << "rxhRavix.exe changed";
  EXPECT_TRUE(ReadWholeFile(program_folder_ + "\\DATA\\400.vps") == database) << "400.vps changed";
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\DATA\\iBrief.htm"), news);
  // A new engine is a note, not a failure; the report tells that the setup part came and
  // nothing of the program (which this engine's file table cannot tell apart).
  EXPECT_EQ(SummaryValue(setup_ + "\\setup.ini", "LastErrorMsg"), "(none)");
  const std::vector<std::string> reports = StatisticsRequests();
  ASSERT_EQ(reports.size(), 1u);
  for (const char* line : {"\npart.program=549,551,0\n", "\npart.setup=549,550,1\n",
                           "\nstatus=20000010\n"})
    EXPECT_NE(reports[0].find(line), std::string::npos) << line << reports[0];

  // Started again before the new engine took over: the same files, and the library put back.
  ASSERT_TRUE(WriteWholeFile(setup_ + "\\setiface.dll", "an interface library of an earlier engine"));
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000010u) << SetupLogText();
  for (const char* line : {"setup: same as previous", "setif: same as previous"})
    EXPECT_TRUE(Logged(line)) << line;
  EXPECT_TRUE(test::IsPublishedProgram(setup_ + "\\setup.ovr", engine_b)) << "setup.ovr is not B's engine";
  EXPECT_TRUE(ReadWholeFile(setup_ + "\\setiface.dll") == interface_b) << "setiface.dll is not B's library";

  // The next step of the self-update, by the new engine.
  ASSERT_TRUE(CopyFileA((setup_ + "\\setup.ovr").c_str(), engine_.c_str(), FALSE));
  ASSERT_TRUE(WriteWholeFile(setup_ + "\\setiface.dll", "an interface library of an earlier engine"));
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vortiq Software\\Ravix\\4.0", 0,
                          KEY_READ | KEY_WRITE, &key), 0);
  ASSERT_EQ(RegSetValueExA(key, "Ravix4ProgramPath", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(program_folder_.c_str()),
                           static_cast<DWORD>(program_folder_.size() + 1)), 0);
  const std::string log = SetupLogText();
  EXPECT_EQ(RunEngine({"/updatesetiface"}), 0x20000001u);
  EXPECT_TRUE(ReadWholeFile(setup_ + "\\setiface.dll") == interface_b) << "setiface.dll is not B's library";
  EXPECT_EQ(RegQueryValueExA(key, "Ravix4ProgramPath", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(key, "Ravix4ProgramFolder", nullptr, nullptr, nullptr, nullptr), 0);
  RegCloseKey(key);
  EXPECT_EQ(SetupLogText(), log) << "the step keeps no log";
}

// An update from A to B reports to its server's statistics address what it did; the same run
// again, with nothing to do, reports nothing.
TEST_F(EngineUpdateTest, AnUpdateReportsToItsServersStatisticsAddressAndNothingDoneDoesNot) {
  ReportStatisticsToFaultServer();
  PublishB();
  InstallA();
  UseEngineOfB();
  const std::string guid = "{5A0C3E21-7B44-4C1D-9E60-0D2F8A6B31C7}";
  ASSERT_TRUE(WritePrivateProfileStringA("Common", "GUID", guid.c_str(),
                                         (setup_ + "\\setup.ini").c_str()));

  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000000u) << SetupLogText();
  const std::vector<std::string> requests = StatisticsRequests();
  ASSERT_EQ(requests.size(), 1u) << SetupLogText();
  const std::string& request = requests[0];
  // The current server is the mirror, which comes first.
  const std::string post = "POST /" + site_ + "/ok/2/mirror1-report HTTP/1.";
  EXPECT_EQ(request.substr(0, post.size()), post);
  EXPECT_NE(request.find("\r\nContent-Type: irxu4/stats\r\n"), std::string::npos) << request;
  EXPECT_TRUE(Logged("Sending stats '" + StatisticsUrl("mirror1") + "': 00000000 200"));

  OSVERSIONINFOA os{};
  os.dwOSVersionInfoSize = sizeof os;
  ASSERT_TRUE(GetVersionExA(&os));
  DWORD service_pack = 0, size = sizeof service_pack;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows", "CSDVersion",
                   RRF_RT_REG_DWORD, nullptr, &service_pack, &size) != 0)
    service_pack = 0;
  const std::string log = SetupLogText();
  const int milliseconds = std::atoi(LastLoggedValue(log, "Transfer time: ").c_str());
  const std::pair<const char*, std::string> kExpected[] = {
      {"statver", "2.00"},
      {"lan_addr", LastLoggedValue(log, "Computer DnsName: ")},
      {"lan_ip", LastLoggedValue(log, "Computer Ip Addr: ")},
      {"serial", "Invalid"},
      {"product", "rx_pro"},
      {"version", "550"},
      // installed build, latest, updated: B's program 0x227, the setup part that this engine
      // is (already in place), news 1 to 2, database a0101 to a0102
      {"part.program", "549,551,1"},
      {"part.setup", "550,550,0"},
      {"part.news", "1,2,1"},
      {"part.vps", "655617,655618,1"},
      {"guid", guid},
      {"os", "win," + std::to_string(os.dwMajorVersion) + "," + std::to_string(os.dwMinorVersion) + "," +
                 std::to_string(os.dwPlatformId) + "," + std::to_string(os.dwBuildNumber) + "," +
                 std::to_string(service_pack & 0xFFFF)},
      {"lang", "0409"},
      {"server", "mirror1"},
      {"files", LastLoggedValue(log, "Transferred files: ")},
      {"bytes", LastLoggedValue(log, "Transferred bytes: ")},
      {"tspan", std::to_string(milliseconds / 1000)},
      {"status", "20000000"},
  };
  std::string expected;
  for (const auto& [key, value] : kExpected) expected += std::string(key) + "=" + value + "\n";
  const size_t body = request.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(request.substr(body + 4), expected);
  EXPECT_GT(std::atoi(LastLoggedValue(log, "Transferred files: ").c_str()), 0);
  EXPECT_FALSE(LastLoggedValue(log, "Computer Ip Addr: ").empty());

  RestartWindows();
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000001u) << SetupLogText();
  // It polled the server, and still has nothing to tell.
  EXPECT_GT(std::atoi(LastLoggedValue(SetupLogText(), "Transferred files: ").c_str()), 0);
  EXPECT_EQ(StatisticsRequests().size(), 1u);
}

// The mirror serves nothing: the update comes from the main server, and so does the report go to
// the main server's address, naming it.
TEST_F(EngineUpdateTest, WhenTheMirrorFailsTheMainServerGetsTheReport) {
  ReportStatisticsToFaultServer();
  PublishB();
  InstallA();
  UseEngineOfB();
  for (const auto& entry : fs::directory_iterator(mirror_)) fs::remove_all(entry.path());
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000000u) << SetupLogText();
  const std::vector<std::string> reports = StatisticsRequests();
  ASSERT_EQ(reports.size(), 1u) << SetupLogText();
  const std::string post = "POST /" + site_ + "/ok/2/main1-report HTTP/1.";
  EXPECT_EQ(reports[0].substr(0, post.size()), post);
  EXPECT_NE(reports[0].find("\nserver=main1\n"), std::string::npos) << reports[0];
  // A main server through the system's connection settings: its address alone.
  EXPECT_EQ(SummaryValue(setup_ + "\\setup.ini", "IP"), "127.0.0.1");
}

// After an update from A to B the setup settings sum up what it did, and "/stopstat" writes
// the readable summary from them.
TEST_F(EngineUpdateTest, TheUpdateIsSummedUpAndStopStatWritesTheSummaryText) {
  PublishB();
  InstallA();
  UseEngineOfB();
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000000u) << SetupLogText();
  const std::string log = SetupLogText();
  const std::string ini = setup_ + "\\setup.ini";
  const std::string files = LastLoggedValue(log, "Transferred files: ");
  const std::string bytes = LastLoggedValue(log, "Transferred bytes: ");
  ASSERT_GT(std::atoi(bytes.c_str()), 0);
  const std::pair<const char*, std::string> kSummary[] = {
      {"PartsWanted", "0F000000"},  // program, vps, news, setup
      {"DldFiles", files},
      {"DldBytes", bytes},
      {"Server", "127.0.0.1"},
      {"IP", "Mirror"},
      {"LastErrorMsg", "(none)"},
  };
  for (const auto& [key, value] : kSummary) EXPECT_EQ(SummaryValue(ini, key), value) << key;

  // A run that succeeds with nothing to do adds what it fetched to the same sums.
  RestartWindows();
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000001u) << SetupLogText();
  const std::string again = SetupLogText();
  const int files_again = std::atoi(LastLoggedValue(again, "Transferred files: ").c_str());
  const int bytes_again = std::atoi(LastLoggedValue(again, "Transferred bytes: ").c_str());
  ASSERT_GT(files_again, 0);
  const std::string total_files = std::to_string(std::atoi(files.c_str()) + files_again);
  const std::string total_bytes = std::to_string(std::atoi(bytes.c_str()) + bytes_again);
  EXPECT_EQ(SummaryValue(ini, "DldFiles"), total_files);
  EXPECT_EQ(SummaryValue(ini, "DldBytes"), total_bytes);
  EXPECT_EQ(SummaryValue(ini, "PartsWanted"), "0F000000");

  EXPECT_EQ(RunEngine({"/stopstat", "/verysilent"}), 0x20000001u) << SetupLogText();
  const std::string text = ReadWholeFile(setup_ + "\\summary.txt");
  // The builds before the update are not recorded: each part reads as updated to its current one.
  const std::string head =
      "Information about current update:\r\n"
      "- Program: Updated\r\n  (current version 4.5.551)\r\n"
      "- Vps: Updated\r\n  (current version 0a01-2)\r\n"
      "- Setup: Updated\r\n  (current version 4.5.550)\r\n"
      "\r\nServer: 127.0.0.1 (Mirror)\r\n"
      "Downloaded files: " + total_files + " (";
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  // Kilobytes with two decimals, digits grouped as the user's settings say.
  char decimal[8] = ".";
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal);
  std::string kilobytes;
  for (char c : text.substr(head.size(), text.find(" KB)", head.size()) - head.size()))
    if (c == decimal[0]) kilobytes += '.';
    else if (c >= '0' && c <= '9') kilobytes += c;
  EXPECT_NEAR(std::atof(kilobytes.c_str()), std::atof(total_bytes.c_str()) / 1024, 0.006) << text;
  EXPECT_NE(text.find(" KB)\r\nDownload time: "), std::string::npos) << text;
}

// A failed update shown in the silent mode: the error box and the log line tell the server and
// the HTTP status, not the placeholders of the message; the statistics report tells the failure.
TEST_F(EngineUpdateTest, AFailedUpdateIsReportedWithItsServerAndStatus) {
  ReportStatisticsToFaultServer();
  PublishB();
  InstallA();
  UseEngineOfB();
  for (const std::string& folder : {main_, mirror_, setup_}) fs::remove(folder + "\\prod-rx_pro.vpu");
  EXPECT_EQ(RunEngine({"/update", "/silent"}), 0x20000006u) << SetupLogText();
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string error = "Other HTTP error (404), while trying 127.0.0.1:" + Env("VRQ_PEER_HTTP_PORT") + "/";
  EXPECT_EQ(boxes[0].rfind("Error (20000006)\t" + error, 0), 0u) << boxes[0];
  EXPECT_TRUE(Logged("Err:" + error)) << SetupLogText();
  EXPECT_EQ(SummaryValue(setup_ + "\\setup.ini", "LastErrorMsg").rfind(error, 0), 0u);
  // It fetched the server lists before the catalogue failed: the server hears of the failure.
  ASSERT_GT(std::atoi(LastLoggedValue(SetupLogText(), "Transferred files: ").c_str()), 0);
  const std::vector<std::string> reports = StatisticsRequests();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("\nstatus=20000006\n"), std::string::npos) << reports[0];
  for (const std::string& text : {boxes[0], LastLoggedValue(SetupLogText(), "Err:")})
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
}

}  // namespace
}  // namespace vrq
