// The real engine's "/update" against servers that fail in the middle of the update: they serve
// the catalogue and the part information, then drop the connection or answer 500 when the
// packages are asked for. The servers are the fault server's tree behaviour over the folders
// nginx would serve, so its request log shows which server was asked for what, and when.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/win/engine_update_fixture.h"
#include "tests/win/process_runner.h"
#include "tests/win/test_surroundings.h"

namespace vrq {
namespace {

namespace fs = std::filesystem;
using test::Env;
using test::ReadWholeFile;
using test::ReplaceAll;
using test::WinePath;
using test::WriteWholeFile;

// Every file under `folder` but those in subfolders named in `skipped`, by relative path.
std::map<std::string, std::string> Snapshot(const std::string& folder,
                                            const std::vector<std::string>& skipped = {}) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && std::find(skipped.begin(), skipped.end(),
                                        it->path().filename().string()) != skipped.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file())
      files[fs::relative(it->path(), folder).string()] = ReadWholeFile(it->path().string());
  }
  return files;
}

// Names whose contents differ between two snapshots, for the failure message.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string names;
  for (const auto& [name, bytes] : before) {
    auto other = after.find(name);
    if (other == after.end()) names += " -" + name;
    else if (other->second != bytes) names += " *" + name;
  }
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) names += " +" + name;
  return names;
}

class EngineUpdateFailureTest : public test::EngineUpdateTest {
 protected:
  // Both releases name the fault server's views of this case's folders as their main server
  // and mirror, so that A's installed server lists and B's published ones lead there.
  void SetUp() override {
    ASSERT_FALSE(Env("VRQ_PEER_FAULT_PORT").empty()) << "run with the fault peer";
    EngineUpdateTest::SetUp();
    if (HasFatalFailure()) return;
    site_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string nginx = "http://127.0.0.1:" + Env("VRQ_PEER_HTTP_PORT") + "/" + site_;
    const std::string fault =
        "http://127.0.0.1:" + Env("VRQ_PEER_FAULT_PORT") + "/" + site_ + "/tree/" + site_;
    for (const char* version : {"A", "B"}) {
      const std::string ini = releases_ + "\\" + version + "\\release.ini";
      const std::string text = ReadWholeFile(ini);
      ASSERT_NE(text.find(nginx + "/main"), std::string::npos) << text;
      WriteWholeFile(ini, ReplaceAll(text, nginx, fault));
    }
  }

  // What the fault server does for a server folder's files: "PREFIX FAULT" lines, the first
  // whose prefix begins a name decides; empty mends the server.
  void Faults(const std::string& server, const std::string& rules) {
    const std::string path = server + "\\faults.txt";
    if (rules.empty()) {
      ASSERT_TRUE(DeleteFileA(path.c_str())) << GetLastError();
    } else {
      WriteWholeFile(path, rules);
    }
  }

  // "main" or "mirror" and the file name of each request the fault server got in this case.
  std::vector<std::pair<std::string, std::string>> Requests() const {
    std::vector<std::pair<std::string, std::string>> requests;
    std::istringstream lines(ReadWholeFile(WinePath(Env("VRQ_PEER_FAULT_LOG") + "/" + site_ + "/requests.txt")));
    const std::string prefix = "/" + site_ + "/tree/" + site_ + "/";
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      const std::string path = line.substr(at + prefix.size(), line.find(' ', at) - at - prefix.size());
      const size_t slash = path.find('/');
      requests.emplace_back(path.substr(0, slash), path.substr(slash + 1));
    }
    return requests;
  }

  std::string PartsSection() const {
    char parts[4096] = "";
    GetPrivateProfileSectionA("Parts", parts, sizeof parts, (setup_ + "\\setup.ini").c_str());
    std::string text;
    for (const char* p = parts; *p; p += strlen(p) + 1) text += std::string(p) + "\n";
    return text;
  }
  std::string LastErrorMsg() const {
    char text[1024] = "";
    GetPrivateProfileStringA("UpdateSummary", "LastErrorMsg", "", text, sizeof text,
                             (setup_ + "\\setup.ini").c_str());
    return text;
  }
  // The packages in the setup folder, without the catalogue and part information that every
  // run may refresh.
  std::map<std::string, std::string> Packages() const {
    std::map<std::string, std::string> packages;
    for (const auto& [name, bytes] : Snapshot(setup_))
      if (NameHasEnds(name, "", ".vpu") && !NameHasEnds(name, "prod-", "") && !NameHasEnds(name, "part-", ""))
        packages[name] = bytes;
    return packages;
  }

  std::string site_;
};

constexpr char kCoreDiff[] = "rx_pro_core-1f3-1f2.vpu";
constexpr char kCoreFull[] = "rx_pro_core-1f3.vpu";
// The server lists, the catalogue, the part information and the additional-files list come;
// the packages do not.
constexpr char kServesAllButPackages[] = "servers ok\nprod- ok\npart- ok\naddfiles ok\n";

// Every server fails once the packages are asked for: the mirror (tried first) answers 500, the
// main server drops the connection in the middle of the core's difference and answers 500 for
// the rest. The run ends with the network error and leaves A as it was; once the main server is
// mended, the next run goes past the still failing mirror to it and completes, although a
// killed run's half of the package it needs lies in the setup folder.
TEST_F(EngineUpdateFailureTest, ServersFailingMidUpdateLeaveAIntactAndTheNextRunCompletes) {
  PublishB();
  InstallA();
  UseEngineOfB();
  // A's database, as its installation leaves it.
  const std::string database = ReadWholeFile(releases_ + "\\A\\vps\\vpsm-a0101.db");
  ASSERT_FALSE(database.empty());
  fs::create_directories(program_folder_ + "\\DATA");
  WriteWholeFile(program_folder_ + "\\DATA\\400.vps", database);
  Faults(mirror_, std::string(kServesAllButPackages) + "* 500\n");
  Faults(main_, std::string(kServesAllButPackages) + kCoreDiff + " reset\n* 500\n");
  // The setup folder and the run logs change with every run.
  const std::vector<std::string> run_folders = {"Setup", "Log"};
  const auto program = Snapshot(program_folder_, run_folders);
  const auto packages = Packages();
  const std::string parts = PartsSection();
  for (const char* file : {"rxhRavix.exe", "readme.txt", "DATA\\400.vps"})
    ASSERT_NE(program.count(file), 0u) << file;
  ASSERT_NE(packages.count("rx_pro_core-1f2.vpu"), 0u) << "A's core package, the difference's base";
  ASSERT_NE(parts.find("prg_rx_pro"), std::string::npos) << parts;

  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000004u) << SetupLogText();
  // The mirror was given up for the main server, and that for nothing left.
  const auto first = Requests();
  size_t last_mirror = 0, first_main = first.size();
  bool main_diff = false;
  for (size_t i = 0; i < first.size(); ++i) {
    const auto& [server, name] = first[i];
    if (name.rfind("rx_pro_core-1f3", 0) != 0) continue;
    if (server == "mirror") last_mirror = i;
    if (server == "main") first_main = std::min(first_main, i);
    main_diff |= server == "main" && name == kCoreDiff;
  }
  ASSERT_LT(first_main, first.size()) << "the main server was never asked for the package";
  EXPECT_EQ(first[0].first, "mirror") << "the first server chosen is the mirror";
  EXPECT_LT(last_mirror, first_main) << "the mirror is not asked again once it was given up";
  EXPECT_TRUE(main_diff);
  for (const char* line : {"InvalidateCurrent: invalidated server 'mirror1' from 'mirror'",
                           "InvalidateCurrent: invalidated server 'main1' from 'main'",
                           "servers to get file 'rx_pro_core-1f3-1f2.vpu', but failed (0x20000004)",
                           "Return code: 0x20000004"})
    EXPECT_TRUE(Logged(line)) << line;
  EXPECT_FALSE(Logged("Entering:UpdateInstallPackages"));
  // A stays: its program files and database, its parts, its packages, nothing half fetched.
  EXPECT_EQ(Differences(program, Snapshot(program_folder_, run_folders)), "");
  EXPECT_EQ(Differences(packages, Packages()), "");
  EXPECT_EQ(PartsSection(), parts);
  const std::string error = LastErrorMsg();
  EXPECT_EQ(error, "Cannot connect to 127.0.0.1 (127.0.0.1:" + Env("VRQ_PEER_FAULT_PORT") + ").");

  // The main server is mended; the mirror still fails. A run that was killed while fetching
  // left the first half of the core's full package.
  Faults(main_, "");
  const std::string full = ReadWholeFile(main_ + "\\" + kCoreFull);
  WriteWholeFile(setup_ + "\\" + kCoreFull, full.substr(0, full.size() / 2));
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000000u) << SetupLogText();
  const auto all = Requests();
  bool mirror_asked = false, main_served = false;
  for (size_t i = first.size(); i < all.size(); ++i) {
    const auto& [server, name] = all[i];
    if (name.rfind("rx_pro_core-1f3", 0) != 0) continue;
    if (server == "mirror") {
      mirror_asked = true;
      EXPECT_FALSE(main_served) << "the mirror asked again after the main server served";
    }
    main_served |= server == "main";
  }
  EXPECT_TRUE(mirror_asked);
  EXPECT_TRUE(main_served);
  EXPECT_TRUE(Logged("Entering:UpdateInstallPackages"));
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\readme.txt"), B("readme.txt"));
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\DATA\\400.vps"),
            ReadWholeFile(releases_ + "\\B\\vps\\vpsm-a0102.db"));
  EXPECT_EQ(ReadWholeFile(setup_ + "\\" + kCoreFull), full);
  EXPECT_NE(PartsSection(), parts);
  EXPECT_EQ(LastErrorMsg(), error) << "a successful run leaves the last error as it was";
}

// The engine of a test build takes its transport's time-outs from these values while they
// stand; the product's engine never reads them.
class LoweredTransferLimits {
 public:
  LoweredTransferLimits(DWORD idle_ms, DWORD deadline_ms) {
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr), ERROR_SUCCESS);
    Set("VRQ_TRANSFER_IDLE_MS", idle_ms);
    Set("VRQ_TRANSFER_DEADLINE_MS", deadline_ms);
  }
  ~LoweredTransferLimits() {
    RegDeleteValueA(key_, "VRQ_TRANSFER_IDLE_MS");
    RegDeleteValueA(key_, "VRQ_TRANSFER_DEADLINE_MS");
    RegCloseKey(key_);
  }

 private:
  void Set(const char* name, DWORD value) {
    EXPECT_EQ(RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value), ERROR_SUCCESS);
  }
  static constexpr char kKey[] = "Software\\VrqTestHooks";
  HKEY key_ = nullptr;
};

// Servers that accept and never answer, and servers whose answers never end, with either
// engine: an unattended run ends with the network error after a bounded number of requests
// (each one ended by the idle time-out or the size limit), changes nothing of the product and
// leaves nothing half fetched; once the servers are mended the next run completes.
TEST_F(EngineUpdateFailureTest, SilentAndEndlessServersEndTheRunAndTheNextRunCompletes) {
  PublishB();
  InstallA();
  UseEngineOfB();
  const std::vector<std::string> run_folders = {"Setup", "Log"};
  const auto program = Snapshot(program_folder_, run_folders);
  const auto packages = Packages();
  const std::string parts = PartsSection();
  const std::string settings = setup_ + "\\setup.ini";
  const LoweredTransferLimits limits(1000, 4000);

  const struct {
    const char* engine;
    const char* mode;  // "NetAcc": the socket engine straight to the server, or the library
    std::string faults;
    bool lists_come;  // the server lists, the catalogue and the part information still come
    // The bound on the failing requests with the main server and the mirror (N = 2). Nothing
    // comes: the first file's stamp, four attempts on the first server and one on the other
    // (N + 4). Only the packages fail: the difference on every server (N + 3), then the full
    // package four times more on the last server, which stays the current one (N + 7).
    size_t most_requests;
    // The socket engine's reason in the log: the idle time (1460), or more bytes than a file
    // may have (223), found before they reach the disk.
    const char* logged;
  } kCases[] = {
      {"socket", "0", "* silent\n", false, 6, "ERROR:HttpGetWinsock, catch returned 0x000005B4"},
      {"socket", "0", "* endless\n", false, 6, "ERROR:HttpGetWinsock, catch returned 0x000000DF"},
      {"library", "1", "* silent\n", false, 6, ""},
      {"library", "1", "* endless\n", false, 6, ""},
      {"socket", "0", kServesAllButPackages + std::string("* endless\n"), true, 9,
       "ERROR:HttpGetWinsock, catch returned 0x000000DF"},
      {"socket", "0", kServesAllButPackages + std::string("* silent\n"), true, 9,
       "ERROR:HttpGetWinsock, catch returned 0x000005B4"},
  };
  size_t seen = 0, log_seen = SetupLogText().size();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.faults);
    ASSERT_TRUE(WritePrivateProfileStringA("Common", "NetAcc", c.mode, settings.c_str()));
    Faults(mirror_, c.faults);
    Faults(main_, c.faults);
    const test::ProcessResult run = test::RunProgram(engine_, {"/update", "/verysilent"}, UiEnvironment("ok"), 300000);
    ASSERT_FALSE(run.timed_out) << SetupLogText();
    EXPECT_EQ(run.exit_code, 0x20000004u) << SetupLogText();
    // No attempt is repeated in the transport's own loop.
    const auto requests = Requests();
    std::string failed;
    size_t failures = 0;
    for (size_t i = seen; i < requests.size(); ++i) {
      const std::string& name = requests[i].second;
      const bool list = name.rfind("servers", 0) == 0 || name.rfind("prod-", 0) == 0 ||
                        name.rfind("part-", 0) == 0 || name.rfind("addfiles", 0) == 0;
      if (list && c.lists_come) continue;
      ++failures;
      failed += " " + requests[i].first + "/" + name;
    }
    EXPECT_LE(failures, c.most_requests) << failed;
    // The setup log grows by each run's lines.
    const std::string whole_log = SetupLogText();
    const std::string log = whole_log.substr(std::min(log_seen, whole_log.size()));
    log_seen = whole_log.size();
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged;
    seen = requests.size();
    EXPECT_EQ(Differences(program, Snapshot(program_folder_, run_folders)), "");
    EXPECT_EQ(Differences(packages, Packages()), "");
    EXPECT_EQ(PartsSection(), parts);
  }

  Faults(mirror_, "");
  Faults(main_, "");
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000000u) << SetupLogText();
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\readme.txt"), B("readme.txt"));
}

}  // namespace
}  // namespace vrq
