// The real engine installs the product: "/verysilent" with a storage folder that holds release
// A's server list, A's server on nginx, a fresh Wine machine per case (services are installed).
// What the installation leaves is read back through the registry, the service manager and the
// shell.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_listing.h"
#include "engine/build_program_files.h"
#include "engine/components.h"
#include "tests/win/engine_install_fixture.h"
#include "tests/win/test_surroundings.h"
#include "tests/win/wine_machine.h"
#include "tests/native/occurrences.h"

namespace vrq {
namespace {

using test::RestartWindows;
using test::Occurrences;

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::WriteWholeFile;
using test::EngineInstallTest;
using test::kUninstallKey;
using test::RegText;
using test::RegNumber;
using test::Short;
using test::ServiceFacts;
using test::ReadService;
using test::StartAndWait;

// The account and start type an administrator gave the service after the installation (no
// longer interactive: only LocalSystem may be).
void Reconfigure(const char* name, DWORD start_type, const char* account) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = OpenServiceA(manager, name, SERVICE_CHANGE_CONFIG);
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(ChangeServiceConfigA(service, SERVICE_WIN32_OWN_PROCESS, start_type, SERVICE_NO_CHANGE,
                                   nullptr, nullptr, nullptr, nullptr, account, "", nullptr))
      << GetLastError();
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// Where a shell link points, read through the shell's link object.
std::string LinkTarget(const std::string& path) {
  std::string target = "<unreadable>";
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))))
    return target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    std::wstring wide(path.begin(), path.end());
    if (SUCCEEDED(file->Load(wide.c_str(), STGM_READ))) {
      char buffer[MAX_PATH] = {};
      if (SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, 0))) target = buffer;
    }
    file->Release();
  }
  link->Release();
  return target;
}

std::string CommonFolder(int csidl) {
  char path[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, csidl, nullptr, 0, path);
  return path;
}

TEST_F(EngineInstallTest, ASilentInstallationPutsTheWholeProductInPlace) {
  PublishA();
  ASSERT_EQ(Install(), 0x20000000u) << SetupLogText();
  ExpectInstalledFilesAreTheRelease();
  const std::string ro = program_folder_;

  // The product key.
  const std::string product = "Software\\Vortiq Software\\Ravix\\4.0";
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, product, "Label"), "Nov2004");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, product, "Ravix4DataFolder"), ro + "\\DATA");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, product, "Ravix4SkinFolder"), ro + "\\DATA\\Skin");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, product, "Version"), "4.5");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, product, "VersionShort"), "4.5");

  // The uninstall entry.
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "Ravix! Antivirus");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayVersion"), "4.5");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "Publisher"), "Vortiq Software");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "HelpTelephone"), "");
  for (const char* link : {"HelpLink", "UrlInfoAbout", "UrlUpdateInfo"})
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, link), "http://www.example.com/ravix/") << link;
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation"), Short(ro));
  // The source is the folder the engine was started from.
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallSource"), Short(source_folder_));
  EXPECT_EQ(RegNumber(HKEY_LOCAL_MACHINE, kUninstallKey, "VersionMajor"), 4u);
  EXPECT_EQ(RegNumber(HKEY_LOCAL_MACHINE, kUninstallKey, "VersionMinor"), 5u);
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayIcon"), ro + "\\rxhRavix.exe");
  const std::string uninstall = RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString");
  EXPECT_EQ(uninstall, "rundll32 " + Short(ro + "\\Setup\\setiface.dll") + ",RunSetup");
  EXPECT_EQ(uninstall.find(' ', 9), std::string::npos) << "a blank in a path: " << uninstall;
  // The engine that entry's library and the update service start is in place.
  const std::string engine = ReadWholeFile(ro + "\\Setup\\setup_rx_pro.exe");
  EXPECT_FALSE(engine.empty()) << "no engine in the setup folder";
  EXPECT_EQ(engine, ReadWholeFile(ro + "\\Setup\\setup.ovr"));

  // File types, App Path, event source.
  const std::string command = "\"" + ro + "\\rxhSimpl.exe\" \"%1\"";
  for (const char* type : {"vrqsfile", "vrqcsfile"}) {
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, std::string(type) + "\\shell\\open\\command", nullptr), command);
    EXPECT_EQ(RegNumber(HKEY_CLASSES_ROOT, type, "EditFlags"), 0x10000u);
    EXPECT_EQ(RegNumber(HKEY_CLASSES_ROOT, type, "BrowserFlags"), 8u);
  }
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, ".vrqs", nullptr), "vrqsfile");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, ".vrqcs", nullptr), "vrqcsfile");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, ".csk", "Content Type"), "application/copernic-csk");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "vrqsfile", nullptr), "Ravix! Skin");
  const std::string app = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rxhRavix.exe";
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, app, nullptr), ro + "\\rxhRavix.exe");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, app, "Path"), ro);
  const std::string events = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Antivirus\\Ravix!";
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, events, "EventMessageFile"), ro + "\\vrqRes.dll");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, events, "CategoryMessageFile"), ro + "\\vrqRes.dll");
  EXPECT_EQ(RegNumber(HKEY_LOCAL_MACHINE, events, "CategoryCount"), 7u);

  // The start-up entry holds the program's short path.
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Ravix!"),
            Short(ro + "\\rxhDisp.exe"));

  // The services, as LocalSystem started at boot, each running its program from the program folder.
  const struct {
    const char* name;
    const char* display_name;
    const char* program;
  } services[] = {{"Ravix! Antivirus", "Ravix! Antivirus", "rxhServ.exe"},
                  {"vrqUpdSv", "Ravix! iRXU4 Control Service", "vrqUpdSv.exe"}};
  for (const auto& s : services) {
    SCOPED_TRACE(s.name);
    const ServiceFacts facts = ReadService(s.name);
    ASSERT_TRUE(facts.exists);
    EXPECT_EQ(facts.display_name, s.display_name);
    EXPECT_EQ(facts.start_type, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_NE(facts.program.find(ro + "\\" + s.program), std::string::npos) << facts.program;
    EXPECT_TRUE(facts.account.empty() || facts.account == "LocalSystem") << facts.account;
  }
  EXPECT_TRUE(Logged("NeedReboot=true")) << "the new main service starts with Windows";
  // Nobody to ask and admin.ini asks for none: no boot-time scan.
  EXPECT_FALSE(Logged("sched.exe\" /A:*")) << SetupLogText();
  // Their programs run as services.
  for (const auto& s : services) EXPECT_EQ(StartAndWait(s.name), static_cast<DWORD>(SERVICE_RUNNING)) << s.name;

  // The shortcuts, read back through the shell, and the web-site shortcut.
  const std::string group = CommonFolder(CSIDL_COMMON_PROGRAMS) + "\\Ravix! Antivirus";
  EXPECT_EQ(LinkTarget(group + "\\Ravix! Antivirus.lnk"), ro + "\\rxhRavix.exe");
  EXPECT_EQ(LinkTarget(group + "\\Help.lnk"), ro + "\\English\\Help\\help.chm");
  EXPECT_EQ(LinkTarget(CommonFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + "\\Ravix! Antivirus.lnk"),
            ro + "\\rxhRavix.exe");
  char url[256] = {};
  GetPrivateProfileStringA("InternetShortcut", "URL", "", url, sizeof url,
                           (group + "\\Ravix! Web Site.url").c_str());
  EXPECT_STREQ(url, "http://www.example.com/ravix/");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers\\ravix", nullptr),
            "{472083B0-C522-11CF-8763-00608CC02F24}");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT,
                    "CLSID\\{472083B0-C522-11CF-8763-00608CC02F24}\\InProcServer32", nullptr),
            ro + "\\rxhShell.dll");
}

// An OEM's installation: its uninstall entry removes that OEM's product.
TEST_F(EngineInstallTest, AnOemInstallationEndsTheUninstallStringWithItsId) {
  PublishA();
  ASSERT_EQ(Install({"/oem", "acme"}), 0x20000000u) << SetupLogText();
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"),
            "rundll32 " + Short(program_folder_ + "\\Setup\\setiface.dll") + ",RunSetup acme");
  EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, "Software\\Vortiq Software\\Ravix\\acme\\4.0", "Label"),
            "Nov2004");
}

// admin.ini beside the engine names the accounts the services run as. Its [Admin] section counts
// for a self-extracting package's installation: the packages come from the storage folder.
TEST_F(EngineInstallTest, AdminIniAccountsAreTheServicesAccounts) {
  PublishA();
  for (const auto& entry : fs::directory_iterator(main_))
    fs::copy_file(entry.path(), sfx_ + "\\" + entry.path().filename().string(),
                  fs::copy_options::skip_existing);
  ASSERT_TRUE(WriteWholeFile(source_folder_ + "\\admin.ini",
                             "[Admin]\r\nVerySilentInstallation=1\r\nSvcAccount=ravixsvc\r\n"
                             "UpdSvcAccount=ravixupd\r\nScheduleBoottimeScan=1\r\n"));
  ASSERT_EQ(RunEngine({"/sfx", "/sfxstorage", sfx_}), 0x20000000u) << SetupLogText();
  EXPECT_TRUE(Logged("Load " + sfx_ + "\\prod-rx_pro.vpu"));
  // admin.ini asks for the boot-time scan: no question, the scheduler is run.
  EXPECT_TRUE(Logged("Executed:\"" + program_folder_ + "\\sched.exe\" /A:*")) << SetupLogText();
  const ServiceFacts main = ReadService("Ravix! Antivirus");
  const ServiceFacts update = ReadService("vrqUpdSv");
  ASSERT_TRUE(main.exists);
  ASSERT_TRUE(update.exists);
  EXPECT_NE(main.account.find("ravixsvc"), std::string::npos) << main.account;
  EXPECT_NE(update.account.find("ravixupd"), std::string::npos) << update.account;
  EXPECT_EQ(main.start_type, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(update.start_type, static_cast<DWORD>(SERVICE_AUTO_START));
}

// Installing over an installed product registers every file again; an update registers only
// what it installed and leaves the services as the administrator set them.
TEST_F(EngineInstallTest, AnUpdateRegistersOnlyWhatItInstalledAndKeepsTheServices) {
  PublishA();
  ASSERT_EQ(Install(), 0x20000000u) << SetupLogText();
  const std::string registered = "File registered: " + program_folder_ + "\\rxhShell.dll";
  ASSERT_EQ(Occurrences(SetupLogText(), registered), 1u) << SetupLogText();
  RestartWindows();  // the first installation asked for one
  // Every file is current: nothing to fetch, so nothing counts as done, yet the installation
  // registers every file again.
  ASSERT_EQ(Install({"/forceinstall"}), 0x20000001u) << SetupLogText();
  EXPECT_EQ(Occurrences(SetupLogText(), registered), 2u) << "an installation registers all";

  Reconfigure("Ravix! Antivirus", SERVICE_DEMAND_START, ".\\keeper");
  const ServiceFacts before = ReadService("Ravix! Antivirus");
  ASSERT_EQ(before.start_type, static_cast<DWORD>(SERVICE_DEMAND_START));
  ASSERT_NE(before.account.find("keeper"), std::string::npos) << before.account;

  // B on the servers in A's place; A's engine brings B's, which brings the rest.
  for (const std::string& folder : {main_, mirror_}) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  PublishB();
  const size_t log_before = SetupLogText().size();
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000010u) << SetupLogText();
  ASSERT_TRUE(CopyFileA((setup_ + "\\setup.ovr").c_str(), engine_.c_str(), FALSE));
  EXPECT_EQ(RunEngine({"/update", "/verysilent"}), 0x20000000u) << SetupLogText();
  const std::string update_log = SetupLogText().substr(log_before);
  EXPECT_NE(update_log.find("Entering:UpdateInstallPackages"), std::string::npos);
  EXPECT_EQ(update_log.find("File registered:"), std::string::npos) << "B changed no registered file";
  EXPECT_EQ(update_log.find("Reboot set by non-installed service"), std::string::npos);
  const ServiceFacts after = ReadService("Ravix! Antivirus");
  EXPECT_EQ(after.start_type, before.start_type);
  EXPECT_EQ(after.account, before.account);
}

}  // namespace
}  // namespace vrq
