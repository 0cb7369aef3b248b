// The real setup engine under Wine: exit codes, the instance lock and the log files.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include "system/handles.h"
#include "tests/native/demo_key.h"
#include "tests/win/engine_fixture.h"

namespace vrq {
namespace test {
namespace {

using test::SignedPushRequest;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string ShortPath(const std::string& path) {
  char buffer[MAX_PATH * 2];
  const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

// Windows' list of restart-time operations, as stored (empty when there is none).
std::string PendingRenames() {
  RegKey key;
  DWORD size = 0;
  if (key.Open(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager") != 0 ||
      RegQueryValueExA(key.get(), "PendingFileRenameOperations", nullptr, nullptr, nullptr,
                       &size) != 0)
    return "";
  std::string data(size, '\0');
  if (RegQueryValueExA(key.get(), "PendingFileRenameOperations", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(&data[0]), &size) != 0)
    return "";
  return data;
}

TEST_F(EngineTest, VersionWithoutTheProductShowsItsBoxAndWritesNoLog) {
  EXPECT_EQ(RunEngine({"/version", "/lang", "ger"}), 0x20000001u);
  std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Version\tThis setup: setup_rx_pro-225 (549)\\n\\nIsInstalled: 0\\n");
  EXPECT_FALSE(PathExists(program_folder_ + "\\Setup\\setup.log"));
  EXPECT_FALSE(PathExists(program_folder_ + "\\DATA\\Log\\Setup.log"));
}

TEST_F(EngineTest, VersionOfAnInstalledProductNeedsItsProgramFile) {
  RegisterInstalledProduct(0x220);

  EXPECT_EQ(RunEngine({"/version"}), 0x20000001u);  // the main program is missing
  WriteWholeFile(program_folder_ + "\\rxhRavix.exe", "MZ");
  EXPECT_EQ(RunEngine({"/version"}), 0x20000001u);

  std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Version\tThis setup: setup_rx_pro-225 (549)\\n\\nIsInstalled: 0\\n");
  EXPECT_EQ(boxes[1], "Version\tThis setup: setup_rx_pro-225 (549)\\n\\nIsInstalled: 1\\n"
                      "Installed version: 220 (544)\\n");
}

TEST_F(EngineTest, PushRequestOffersSomethingOnlyWhenSignedAndNewer) {
  RegisterInstalledProduct(549);
  WriteWholeFile(program_folder_ + "\\rxhRavix.exe", "MZ");
  WriteWholeFile(program_folder_ + "\\Setup\\vps-1f0.vpu", "");

  const std::string request = SignedPushRequest("vps-1f2-0123456789abcdef0123456789abcdef");
  std::string tampered = request;
  tampered[6] = '3';  // claims vps-1f3 under the signature of 1f2
  EXPECT_EQ(RunEngine({"/checkpushreq", request}), 0x20000000u);
  EXPECT_EQ(RunEngine({"/checkpushreq", tampered}), 0x20000001u);
  EXPECT_EQ(RunEngine({"/checkpushreq", request.substr(0, 82)}), 0x20000001u);
  WriteWholeFile(program_folder_ + "\\Setup\\vps-1f2.vpu", "");
  EXPECT_EQ(RunEngine({"/checkpushreq", request}), 0x20000001u);
  EXPECT_FALSE(PathExists(program_folder_ + "\\Setup\\setup.log"));  // it runs with /nolog
}

// "/setproxy" shows the proxy page of an installed product; until this build has the page, the
// run says so and claims nothing.
TEST_F(EngineTest, ProxySettingsAreNotClaimedDoneWithoutTheirPage) {
  RegisterInstalledProduct(549);
  ASSERT_TRUE(WriteWholeFile(program_folder_ + "\\rxhRavix.exe", "MZ"));
  EXPECT_EQ(RunEngine({"/setproxy"}), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_NE(SetupLogText().find("is not available in this build"), std::string::npos)
      << SetupLogText();
}

TEST_F(EngineTest, SecondRunWhileOneHoldsTheLockReturnsAlreadyRunningAndLogsDespiteNolog) {
  // The first engine stops inside its version box, holding the lock, until released.
  auto environment = UiEnvironment("ok");
  environment["VRQ_UI_HOLD"] = "vrq-test-hold";
  ScopedHandle shown(CreateEventA(nullptr, TRUE, FALSE, "vrq-test-hold.shown"));
  ScopedHandle release(CreateEventA(nullptr, TRUE, FALSE, "vrq-test-hold.release"));
  ScopedHandle first(StartEngine({"/v"}, environment));
  ASSERT_TRUE(first);
  ASSERT_EQ(WaitForSingleObject(shown.get(), 30000), WAIT_OBJECT_0);

  EXPECT_EQ(RunEngine({"/nolog"}), 0x2000000Au);

  SetEvent(release.get());
  ASSERT_EQ(WaitForSingleObject(first.get(), 30000), WAIT_OBJECT_0);
  DWORD first_code = 0;
  GetExitCodeProcess(first.get(), &first_code);
  EXPECT_EQ(first_code, 0x20000001u);

  const std::string log = SetupLogText();
  EXPECT_TRUE(Contains(log, "min/gen  LockInstance failed: 0x2000000A\r\n")) << log;
  EXPECT_TRUE(Contains(log, "min/gen  Return code: 0x2000000A [Another instance of setup is "
                            "already running. Please wait until it finishes and then try to "
                            "run it again.]\r\n"))
      << log;
  EXPECT_TRUE(Contains(log, "Stopped: ")) << log;
  EXPECT_TRUE(Contains(TabLogText(), "\tgeneral\tLockInstance failed: 0x2000000A\r\n"));
}

TEST_F(EngineTest, RunStopsWhenItsStorageFolderCannotBeMade) {
  // TEMP and TMP name no folder, so the run falls back to C:\\TEMP, where a file stands.
  const std::string blocker = "C:\\TEMP";
  ASSERT_FALSE(PathExists(blocker)) << "this machine has its own " << blocker;
  WriteWholeFile(blocker, "not a folder");
  const std::string nowhere = source_folder_ + "\\no-such-folder";
  const DWORD code = RunEngine({"/version"}, "ok", {{"TEMP", nowhere}, {"TMP", nowhere}});
  DeleteFileA(blocker.c_str());

  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(Boxes().empty());  // the operation never began
  const std::string log = SetupLogText();
  EXPECT_TRUE(Contains(log, "min/gen  CreateStorageFolder failed: 0x00000003\r\n")) << log;
  EXPECT_TRUE(Contains(log, "min/gen  Return code: 0x00000003 [")) << log;
  EXPECT_FALSE(Contains(log, "LockInstance")) << log;
}

TEST_F(EngineTest, FailedRunLogsAtDebugLevelWithUnknownSwitchesAndMaskedPassword) {
  WriteWholeFile(source_folder_ + "\\admin.ini", "[Admin]\r\nCmdLine=/fromadmin\r\n");
  // A restart marker that an earlier run left and that Windows does not yet wait to delete.
  const std::string marker = program_folder_ + "\\Setup\\reboot.txt";
  WriteWholeFile(marker, "");
  // Checking for updates needs an installed product: a failure whatever the verbosity.
  EXPECT_EQ(RunEngine({"/checkupdate", "/abc", "/updsvcpwd", "s3cret"}), 0x20000019u);

  const std::string log = SetupLogText();
  EXPECT_TRUE(Contains(log, "min/gen  Running setup_rx_pro-225 (549)\r\n")) << log;
  EXPECT_TRUE(Contains(log, "min/gen  Cmdline: /checkupdate /abc /updsvcpwd *** /fromadmin\r\n"))
      << log;
  EXPECT_FALSE(Contains(log, "s3cret"));
  EXPECT_TRUE(Contains(log, "vrb/gen  Ignoring cmdline switch: /abc\r\n")) << log;
  EXPECT_TRUE(Contains(log, "vrb/gen  Ignoring cmdline switch: /fromadmin\r\n")) << log;
  EXPECT_TRUE(Contains(log, "vrb/gen  Operation set to INST_OP_CHECK_UPDATE\r\n")) << log;
  EXPECT_TRUE(Contains(log, "min/gen  Old version: ffffffff (-1)\r\n")) << log;
  EXPECT_TRUE(Contains(log, "nrm/gen  SGW32P::CheckIfInstalled set m_bAlreadyInstalled to 0\r\n"));
  EXPECT_TRUE(Contains(log, "min/gen  Return code: 0x20000019 [Unknown error]\r\n")) << log;
  EXPECT_TRUE(Contains(log, "\r\n\r\n\r\n"));  // the run ends with its separator

  // The finish: this run needed no restart, but the old marker goes at the next one, handed to
  // Windows before the return code is logged.
  const size_t need = log.find("vrb/fil  NeedReboot=false\r\n");
  const size_t handed = log.find("vrb/fil  MoveFileEx(" + ShortPath(marker) + ", NULL)\r\n");
  const size_t code = log.find("Return code: 0x20000019");
  EXPECT_LT(need, handed) << log;
  EXPECT_LT(handed, code) << log;
  EXPECT_TRUE(PathExists(marker));
  EXPECT_NE(PendingRenames().find("\\??\\" + ShortPath(marker) + std::string(2, '\0')),
            std::string::npos);
}

TEST_F(EngineTest, SuccessfulRunWithNologLeavesTheLogsUntouchedButSavelogGetsACopy) {
  const std::string saved = source_folder_ + "\\saved.log";
  WriteWholeFile(program_folder_ + "\\Setup\\setup.log", "earlier run\r\n");
  EXPECT_EQ(RunEngine({"/version", "/savelog", saved}), 0x20000001u);
  EXPECT_EQ(SetupLogText(), "earlier run\r\n");
  // "/savelog" belongs to the second pass, which "/version" never reaches.
  EXPECT_FALSE(PathExists(saved));

  EXPECT_EQ(RunEngine({"/checkupdate", "/nolog", "/savelog", saved}), 0x20000019u);
  EXPECT_TRUE(Contains(ReadWholeFile(saved), "Return code: 0x20000019"));
  EXPECT_TRUE(Contains(SetupLogText(), "Return code: 0x20000019"));  // a failure overrides /nolog
}

// A run that fetches from the Internet learns the local host's name and address at its start,
// hands the connection settings to its transport, and logs the transport's counters at its
// finish. A run from a self-extracting set learns nothing of the host.
TEST_F(EngineTest, InternetRunLearnsTheHostAndConfiguresItsTransport) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  char name[256];
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  const hostent* entry = gethostbyname(name);
  ASSERT_NE(entry, nullptr);
  const auto* a = reinterpret_cast<const unsigned char*>(entry->h_addr_list[0]);
  const std::string address = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." +
                              std::to_string(a[2]) + "." + std::to_string(a[3]);
  const std::string official = entry->h_name;
  WSACleanup();

  WriteWholeFile(source_folder_ + "\\admin.ini",
                 "[Common.setupini]\r\nNetAcc=2\r\nNetIP=proxy.lan\r\nNetPort=0\r\n"
                 "NetUser=bob\r\nNetPwd=b?c2VjcmV0\r\n");
  // Checking for updates goes to the Internet, and fails without an installed product.
  EXPECT_EQ(RunEngine({"/checkupdate"}), 0x20000019u);
  const std::string log = SetupLogText();
  EXPECT_TRUE(Contains(log, "vrb/sys  Computer DnsName: " + official + "\r\n")) << log;
  EXPECT_TRUE(Contains(log, "vrb/sys  Computer Ip Addr: " + address + "\r\n")) << log;
  EXPECT_TRUE(Contains(log, "nrm/int  SYNCER: Proxy proxy.lan:8080\r\n")) << log;
  EXPECT_TRUE(Contains(log, "nrm/int  SYNCER: Type: 2\r\n")) << log;
  EXPECT_TRUE(Contains(log, "nrm/int  SYNCER: Auth: 0\r\n")) << log;
  EXPECT_TRUE(Contains(log, "nrm/int  SYNCER: Proxy l/p: bob/***\r\n")) << log;
  EXPECT_FALSE(Contains(log, "secret"));
  EXPECT_TRUE(Contains(log, "nrm/pkg  Transferred files: 0\r\n")) << log;
  EXPECT_TRUE(Contains(log, "nrm/pkg  Transferred bytes: 0\r\n")) << log;

  // Repairing works from the self-extracting set.
  DeleteFileA((program_folder_ + "\\Setup\\setup.log").c_str());
  EXPECT_EQ(RunEngine({"/repair"}), 0x20000019u);
  const std::string sfx_log = SetupLogText();
  EXPECT_TRUE(Contains(sfx_log, "Operation set to INST_OP_REPAIR")) << sfx_log;
  EXPECT_FALSE(Contains(sfx_log, "Computer DnsName")) << sfx_log;
}

TEST_F(EngineTest, UpdateSetifaceCopiesTheNewLibraryAndDropsTheOldProgramPath) {
  RegisterInstalledProduct(549);
  WriteWholeFile(program_folder_ + "\\rxhRavix.exe", "MZ");
  WriteWholeFile(program_folder_ + "\\Setup\\setiface.ovr", "the next interface library");
  WriteWholeFile(program_folder_ + "\\Setup\\setiface.dll", "the interface library in use");
  const char kKey[] = "Software\\Vortiq Software\\Ravix\\4.0";
  auto has_value = [&](const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    const bool found = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
  };
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
    // An older installation's name for the program folder, which the settings still read.
    RegSetValueExA(key, "Ravix4ProgramPath", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(program_folder_.c_str()),
                   static_cast<DWORD>(program_folder_.size() + 1));
    RegCloseKey(key);
  }
  ASSERT_TRUE(has_value("Ravix4ProgramPath"));

  EXPECT_EQ(RunEngine({"/updatesetiface"}), 0x20000001u);
  EXPECT_EQ(ReadWholeFile(program_folder_ + "\\Setup\\setiface.dll"), "the next interface library");
  EXPECT_FALSE(has_value("Ravix4ProgramPath"));
  EXPECT_TRUE(has_value("Ravix4ProgramFolder"));
  EXPECT_FALSE(PathExists(program_folder_ + "\\Setup\\setup.log"));  // it runs with /nolog
}

}  // namespace
}  // namespace test
}  // namespace vrq
