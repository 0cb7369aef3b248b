// The product installed as a user installs it: the publisher's web installer against A's server,
// the offline installer with no server listening at all, and an installation killed while it
// writes the program files and then run again. Each case in a fresh Wine machine of its own.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_listing.h"
#include "publisher/installer_builder.h"
#include "system/handles.h"
#include "tests/win/engine_install_fixture.h"

namespace vrq {
namespace {

namespace fs = std::filesystem;
using test::kUninstallKey;
using test::ReadService;
using test::RegText;

constexpr DWORD kInstalled = 0x20000000;
constexpr DWORD kInstallTimeoutMs = 600000;

// A loopback port held bound and never listening: a connection to it is refused for as long as
// the object lives, and nothing else can take the port meanwhile.
class DeadPort {
 public:
  DeadPort() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (socket_ != INVALID_SOCKET &&
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~DeadPort() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (started_) WSACleanup();
  }
  DeadPort(const DeadPort&) = delete;
  DeadPort& operator=(const DeadPort&) = delete;
  int port() const { return port_; }

 private:
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
  int port_ = 0;
};

class InstallerInstallTest : public test::EngineInstallTest {
 protected:
  std::string MakeInstaller(InstallerKind kind) {
    InstallerRequest request;
    request.kind = kind;
    request.release_folder = releases_ + "\\A";
    request.output = scratch_.File("setup.exe");
    EXPECT_EQ(BuildInstaller(request, test::DemoKey()), "");
    return request.output;
  }

  // The installer run with a temporary folder of the test's own, every box answered "ok".
  DWORD RunInstaller(const std::string& installer) {
    CreateDirectoryA(temp_.c_str(), nullptr);
    auto environment = UiEnvironment("ok");
    environment["TEMP"] = temp_;
    environment["TMP"] = temp_;
    const test::ProcessResult result =
        test::RunProgram(installer, {"/verysilent"}, environment, kInstallTimeoutMs);
    EXPECT_TRUE(result.started) << result.start_error;
    EXPECT_FALSE(result.timed_out);
    return result.exit_code;
  }

  // What every installation of A must leave, and the installer's folder gone.
  void ExpectInstalledFromTheInstaller() {
    ExpectInstalledFilesAreTheRelease();
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "Ravix! Antivirus");
    EXPECT_TRUE(fs::exists(program_folder_ + "\\DATA\\ravix4.ini"));
    EXPECT_FALSE(SetupLogText().empty());
    EXPECT_TRUE(fs::is_empty(temp_)) << "left behind: " << fs::directory_iterator(temp_)->path();
  }

  const std::string temp_ = scratch_.File("temp");
};

// The files came from the server, so the run reports to the server's statistics address.
TEST_F(InstallerInstallTest, TheWebInstallerInstallsSilentlyFromTheServer) {
  ReportStatisticsToFaultServer();
  PublishA();
  ASSERT_EQ(RunInstaller(MakeInstaller(InstallerKind::kWeb)), kInstalled) << SetupLogText();
  ExpectInstalledFromTheInstaller();
  EXPECT_TRUE(Logged("DldSrc set to inet")) << SetupLogText();
  EXPECT_TRUE(Logged("Sending stats '")) << SetupLogText();
  EXPECT_EQ(StatisticsRequests().size(), 1u);
}

// servers.def names a loopback port held shut, and so does the statistics address: the offline
// set alone installs the product (the unpacked set is the run's only server), and no report is
// even tried.
TEST_F(InstallerInstallTest, TheOfflineInstallerInstallsWithNoServerAtAll) {
  const DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(dead.port());
  const std::string ini = releases_ + "\\A\\release.ini";
  std::string text = test::ReadWholeFile(ini);
  text = test::ReplaceAll(text, "http://127.0.0.1:" + test::Env("VRQ_PEER_HTTP_PORT"), nowhere);
  text += "\n[stats]\nmain1=" + nowhere + "/main1-report\nmirror1=" + nowhere + "/mirror1-report\n";
  ASSERT_TRUE(test::WriteWholeFile(ini, text));

  ASSERT_EQ(RunInstaller(MakeInstaller(InstallerKind::kOffline)), kInstalled) << SetupLogText();
  ExpectInstalledFromTheInstaller();
  EXPECT_TRUE(Logged("DldSrc set to sfx")) << SetupLogText();
  EXPECT_FALSE(Logged("Sending stats")) << SetupLogText();
  // The installation's source, which "%ADMINSRCPATH%" is for a self-extracting set, is the
  // installer's unpacked folder.
  const std::string source = RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallSource");
  EXPECT_EQ(source.rfind(test::Short(temp_) + "\\", 0), 0u) << source;
}

// The first file in the program folder itself: the installation writes program files.
bool ProgramFileWritten(const std::string& program_folder) {
  return !FilesInFolder(program_folder).empty();
}

TEST_F(InstallerInstallTest, AnInstallationKilledWhileWritingFilesCompletesWhenRunAgain) {
  PublishA();
  const ScopedHandle run(StartEngine({"/verysilent", "/sfxstorage", sfx_}, UiEnvironment("ok")));
  ASSERT_TRUE(run);
  bool written = false;
  for (int look = 0; look < 60000 && !written; ++look) {  // 10 minutes at most
    written = ProgramFileWritten(program_folder_);
    if (!written && WaitForSingleObject(run.get(), 10) == WAIT_OBJECT_0) break;
  }
  {
    // By its process id: the engine alone, whatever else runs by that name.
    const ScopedHandle victim(
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, GetProcessId(run.get())));
    ASSERT_TRUE(victim) << GetLastError();
    TerminateProcess(victim.get(), 1);
    ASSERT_EQ(WaitForSingleObject(victim.get(), 30000), WAIT_OBJECT_0);
  }
  DWORD first = 0;
  GetExitCodeProcess(run.get(), &first);
  ASSERT_TRUE(written) << "no program file appeared; the run ended with " << std::hex << first
                       << "\n" << SetupLogText();
  ASSERT_EQ(first, 1u) << "the run ended before it was killed";
  ASSERT_FALSE(fs::exists(program_folder_ + "\\DATA\\ravix4.ini")) << "killed too late";

  ASSERT_EQ(Install(), kInstalled) << SetupLogText();
  ExpectInstalledFilesAreTheRelease();
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "Ravix! Antivirus");
  for (const char* service : {"Ravix! Antivirus", "vrqUpdSv"}) {
    const test::ServiceFacts facts = ReadService(service);
    EXPECT_TRUE(facts.exists) << service;
    EXPECT_EQ(facts.start_type, static_cast<DWORD>(SERVICE_AUTO_START)) << service;
  }
}

}  // namespace
}  // namespace vrq
