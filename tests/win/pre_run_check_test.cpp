// The pre-run checks of the edition's setup process on this machine: the real registry under
// HKEY_LOCAL_MACHINE, a real uninstaller of the old generation, Internet Explorer's version value
// and the system's ODBC library; message boxes and reports recorded by the process environment.
// The registry is changed freely: a machine of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "config/ini_text.h"
#include "engine/pre_run_system_win.h"
#include "engine/product_settings.h"
#include "engine/product_settings_files_win.h"
#include "engine/components.h"
#include "engine/setup_process_pro.h"
#include "system/registry_values.h"
#include "system/system_information.h"
#include "tests/native/check_environment.h"
#include "tests/native/recording_progress.h"
#include "tests/native/temp_folder.h"
#include "tests/win/process_runner.h"
#include "ui/user_interface.h"

namespace vrq {
namespace {

const char kVendorKey[] = "Software\\Vortiq Software";
const char kProductKey[] = "Software\\Vortiq Software\\Ravix\\4.0";
const char kOldKey[] = "Software\\Vortiq Software\\Ravix32";
const char kOldUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ravix32";
const char kNortonKey[] = "SYSTEM\\CurrentControlSet\\Services\\NavRt";
const char kIeKey[] = "Software\\Microsoft\\Internet Explorer";

void SetString(const char* key, const char* name, const std::string& value) {
  SetupLog log;
  ASSERT_EQ(SetRegString(log, HKEY_LOCAL_MACHINE, key, name, value, false), 0u) << key;
}

std::string GetString(const char* key, const char* name) {
  SetupLog log;
  std::string value = "<missing>";
  GetRegString(log, HKEY_LOCAL_MACHINE, key, name, &value, false);
  return value;
}

// One check on this machine: the edition's object over the real machine, in a scratch program
// folder whose system folder has no ODBC library unless a case gives it the real one.
struct MachineRun {
  MachineRun() {
    state.m_strProgramFolder = folder.path();
    state.m_strSourcePath = folder.path();
    state.m_strProductKey = kProductKey;
    state.m_systemFolders.system = folder.path();
    state.m_nOperation = INST_OP_INSTALL;
    state.m_nUiMode = kUiWizard;
    state.m_osFlags = kOsNt | kOsWinXpOrLater;
  }
  bool Logged(const std::string& text) const {
    for (const LogEntry& entry : log.entries())
      if (entry.text == text) return true;
    return false;
  }

  test::TempFolder folder;
  SetupLog log;
  SGW32P state{log};
  WindowsPreRunSystem machine{state};
  test::CheckEnvironment env{machine};
  SetupProcessPro process{state, env};
};

class PreRunCheckOnMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    ie_version_ = GetString(kIeKey, "Version");
    SetString(kIeKey, "Version", "6.0.2900.2180");
    Clean();
  }
  void TearDown() override {
    Clean();
    if (ie_version_ != "<missing>") SetString(kIeKey, "Version", ie_version_);
  }
  static void Clean() {
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kVendorKey);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kOldUninstallKey);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kNortonKey);
  }
  static void OldGeneration(const char* uninstaller_does) {
    SetString(kOldKey, "Version", "3.0");
    SetString(kOldUninstallKey, "UninstallString",
              "\"" + test::ProgramFolder() + "\\old_generation_uninstaller.exe\" " + uninstaller_does);
  }

  std::string ie_version_;
};

struct MachineCase {
  const char* what;
  std::function<void(MachineRun&)> arrange;
  uint32_t result;
  std::vector<std::string> events;
};

TEST_F(PreRunCheckOnMachine, Cases) {
  const std::string odbc_box = "box Information|" + std::string(
      "You don't have ODBC drivers installed, or they are corrupted.\nYou can download them at "
      "http://www.microsoft.com/data/") + "|40";
  const std::string first_question =
      "box Ravix! Antivirus|Setup found another antivirus on your system.\nIf you decide to "
      "install this program, it may conflict with the following programs:\nNorton Antivirus\r\n"
      "\nDo you wish to continue?|4";
  const std::string second_question =
      "box Ravix! Antivirus|You have decided to install Ravix! on your computer, but you have "
      "already another antivirus software installed.\nIt may cause conflicts with Ravix! or "
      "operating system failure.\nAre you sure you wish to continue?|4";
  const std::vector<MachineCase> kCases = {
      {"a clean machine, silent", [](MachineRun& r) { r.state.m_nUiMode = kUiSilent; }, 0, {}},
      {"no ODBC library in the system folder: a note in the wizard", [](MachineRun&) {}, 0,
       {odbc_box}},
      {"Internet Explorer older than 4.01: reported, and the check goes on",
       [](MachineRun& r) {
         SetString(kIeKey, "Version", "4.0.950");
         r.state.m_nUiMode = kUiSilent;
       },
       0, {"report 20000018"}},
      {"the incompatible edition",
       [](MachineRun& r) {
         SetString(kProductKey, "Product", "Dryx");
         r.state.m_nUiMode = kUiSilent;
       },
       0x20000015, {}},
      {"another antivirus: two questions in the wizard",
       [](MachineRun& r) {
         SetString(kNortonKey, "ImagePath", "navrt.sys");
         r.env.answers = {kIdYes, kIdYes};
       },
       0, {odbc_box, first_question, second_question}},
      {"another antivirus: No", [](MachineRun& r) {
         SetString(kNortonKey, "ImagePath", "navrt.sys");
         r.env.answers = {kIdOk, kIdNo};
       },
       1223, {odbc_box, first_question}},
      {"another antivirus in a silent installation: no question",
       [](MachineRun& r) {
         SetString(kNortonKey, "ImagePath", "navrt.sys");
         r.state.m_nUiMode = kUiSilent;
       },
       0, {}},
      {"a server edition, uninstall included",
       [](MachineRun& r) {
         OsVersion server;
         server.platform = 2;
         server.major = 5;
         server.minor = 2;
         server.server = true;
         OverrideOsVersionForTesting(&server);
         ReadOsFacts(r.state);
         OverrideOsVersionForTesting(nullptr);
         r.state.m_nOperation = INST_OP_UNINSTALL;
         r.state.m_bAlreadyInstalled = true;
         r.state.m_nUiMode = kUiSilent;
       },
       0x20000016, {"report 20000016"}},
  };
  for (const MachineCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Clean();
    SetString(kIeKey, "Version", "6.0.2900.2180");
    MachineRun run;
    c.arrange(run);
    EXPECT_EQ(run.process.PreRunCheck(), c.result);
    EXPECT_EQ(run.env.events, c.events);
    // The test keys are gone again.
    EXPECT_FALSE(KeyOrValueExists(HKEY_LOCAL_MACHINE, "Software\\VORTIQ Software\\TestSetup", nullptr));
    EXPECT_FALSE(KeyOrValueExists(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\TestService", nullptr));
  }
}

// The old generation's uninstaller is started from its registered command line and waited for;
// a silent run asks nothing, and when the value stays the run ends without a box.
TEST_F(PreRunCheckOnMachine, TheOldGenerationsUninstallerRunsFirst) {
  const struct {
    const char* what;
    const char* uninstaller_does;
    int ui_mode;
    std::vector<int> answers;
    uint32_t result;
    const char* ran;  // what the uninstaller left, or "<missing>"
    size_t boxes;
  } kCases[] = {
      {"silent, removed", "remove", kUiSilent, {}, 0, "remove", 0},
      {"silent, still there", "keep", kUiVerySilent, {}, 0x20000015, "keep", 0},
      {"wizard, Yes, still there", "keep", kUiWizard, {kIdYes}, 0x20000015, "keep", 2},
      {"wizard, No", "remove", kUiWizard, {kIdNo}, 0x20000015, "<missing>", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Clean();
    OldGeneration(c.uninstaller_does);
    MachineRun run;
    run.state.m_nUiMode = c.ui_mode;
    run.env.answers = c.answers;
    EXPECT_EQ(run.process.PreRunCheck(), c.result);
    EXPECT_EQ(GetString(kOldKey, "UninstallerRan"), c.ran);
    size_t boxes = 0;
    for (const std::string& event : run.env.events) boxes += event.rfind("box ", 0) == 0;
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_TRUE(run.Logged("ERROR!:Old Ravix! version installed"));
  }
}

// Windows refuses a lasting key below a volatile one (ERROR_CHILD_MUST_BE_VOLATILE), and Wine
// does too: a vendor key that does not outlive a restart leaves the engine without the right to
// make its own. An update of the database alone is not checked at all.
TEST_F(PreRunCheckOnMachine, AKeyThatCannotBeMadeEndsTheRunWithAReport) {
  HKEY vendor;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kVendorKey, 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &vendor, nullptr), 0);
  RegCloseKey(vendor);

  MachineRun install;
  install.state.m_nUiMode = kUiSilent;
  EXPECT_EQ(install.process.PreRunCheck(), 0x20000008u);
  EXPECT_EQ(install.env.events, std::vector<std::string>{"report 20000008"});
  EXPECT_TRUE(install.Logged(
      "ERROR!:Cannot create registry HKLM\\Software\\VORTIQ Software\\TestSetup, error code: "
      "0x000003FD"));

  MachineRun database;
  database.state.m_nOperation = INST_OP_UPDATE;
  database.state.m_bAlreadyInstalled = true;
  database.state.m_partsWanted.ClearAll();
  database.state.m_partsWanted.Set(kPartBitVps);
  EXPECT_EQ(database.process.PreRunCheck(), 0u);
  EXPECT_TRUE(database.env.events.empty());
}

// The system's own library: whatever its drivers answer, it is found, and released again.
TEST_F(PreRunCheckOnMachine, TheSystemsOdbcLibraryIsFoundAndReleased) {
  char system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  const bool loaded_before = GetModuleHandleA("odbc32.dll") != nullptr;
  MachineRun run;
  const OdbcTestResult result = run.machine.TestOdbc(std::string(system) + "\\odbc32.dll");
  EXPECT_NE(result, OdbcTestResult::kLibraryMissing);
  if (!loaded_before) EXPECT_EQ(GetModuleHandleA("odbc32.dll"), nullptr);
  EXPECT_EQ(run.machine.TestOdbc(run.folder.File("odbc32.dll")), OdbcTestResult::kLibraryMissing);
}

// The product settings file and the OEM file as the run writes them.
class ProductSettingsOnMachine : public ::testing::Test {
 protected:
  ProductSettingsOnMachine() {
    state_.m_strProgramFolder = folder_.path();
    state_.m_strSourcePath = folder_.File("source");
    state_.m_wLanguage = 1031;
    state_.m_strRegisteredOwner = "Owner";
    state_.m_strRegisteredOrganization = "Firm";
    CreateDirectoryA(folder_.File("DATA").c_str(), nullptr);
    CreateDirectoryA(state_.m_strSourcePath.c_str(), nullptr);
    store_.installed_components.Set(FindComponent("rx_pro_dll_ger"));
  }
  std::string ProductIni() const { return test::ReadWholeFile(folder_.File("DATA\\ravix4.ini")); }
  void WriteProductIni(const std::string& text) {
    ASSERT_TRUE(test::WriteWholeFile(folder_.File("DATA\\ravix4.ini"), text));
  }
  void WriteAdminIni(const std::string& text) {
    ASSERT_TRUE(test::WriteWholeFile(state_.m_strSourcePath + "\\admin.ini", text));
  }

  test::TempFolder folder_;
  SetupLog log_;
  SGW32P state_{log_};
  PackageStore store_;
  test::RecordingProgress progress_;
};

TEST_F(ProductSettingsOnMachine, AnInstallationWritesTheFileAndTheOemFile) {
  const std::string merged = "[Version30]\r\nListenPortAddress=6000\r\n[Common]\r\nProductVersion=4.0\r\n";
  const struct {
    const char* what;
    const char* admin_ini;  // null: none
    const char* listen_port;
    const char* oem_id;
  } kCases[] = {
      {"without admin.ini the table's values stand", nullptr, "5313", ""},
      {"an empty admin.ini counts as none", "", "5313", ""},
      {"with admin.ini its merged value stays", "[Version30.ini]\r\nListenPortAddress=6000\r\n",
       "6000", "acme"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteProductIni(merged);
    DeleteFileA((state_.m_strSourcePath + "\\admin.ini").c_str());
    DeleteFileA(folder_.File("oem.ini").c_str());
    if (c.admin_ini) WriteAdminIni(c.admin_ini);
    state_.m_strOemId = c.oem_id;
    progress_.calls.clear();
    EXPECT_EQ(WriteProductSettingsFiles(state_, store_, progress_), 0u);
    const IniText read(ProductIni());
    EXPECT_EQ(read.GetString("Version30", "ListenPortAddress", "?"), c.listen_port);
    EXPECT_EQ(read.GetString("Common", "ProductVersion", "?"), "4.5");
    EXPECT_EQ(read.GetString("Languages", "Engine", "?"), "1031");
    EXPECT_EQ(read.GetString("Common", "ApprovedPerson", "?"), "Owner");
    EXPECT_EQ(progress_.calls, std::vector<std::string>{"status 2636"});
    // The whole file is the table's, after what was there.
    ProductSettingsFacts facts;
    facts.engine_language = 1031;
    facts.approved_person = "Owner";
    facts.approved_firm = "Firm";
    facts.admin_ini_has_content = c.admin_ini && *c.admin_ini;
    EXPECT_EQ(ProductIni(), ApplyIniChanges(merged, InstallationSettingsChanges(facts, IniText(merged))));
    if (*c.oem_id)
      EXPECT_EQ(test::ReadWholeFile(folder_.File("oem.ini")), "[Oem]\r\nVendor=acme\r\n");
    else
      EXPECT_FALSE(test::PathExists(folder_.File("oem.ini")));
  }
}

TEST_F(ProductSettingsOnMachine, AnUpdateCarriesTheSplashSettingOver) {
  WriteProductIni("[UserInterface]\r\nShowSplash=0\r\nBitmaps=mine\r\n[Common]\r\nProductVersion=4.0\r\n");
  state_.m_strOemId = "acme";
  EXPECT_EQ(UpdateProductSettingsFiles(state_, store_, progress_), 0u);
  const std::string after = ProductIni();
  const IniText read(after);
  EXPECT_EQ(after.find("ShowSplash"), std::string::npos);
  EXPECT_EQ(read.GetString("UserInterface", "SplashTestMemory", "?"), "0");
  EXPECT_EQ(read.GetString("UserInterface", "Bitmaps", "?"), "mine");
  EXPECT_EQ(read.GetString("Common", "ProductVersion", "?"), "4.5");
  EXPECT_EQ(read.GetString("Common", "ApprovedPerson", "?"), "?");
  EXPECT_EQ(read.GetString("Server", "ManageEngines30", "?"), "1");
  // An update never writes the OEM file.
  EXPECT_FALSE(test::PathExists(folder_.File("oem.ini")));
  EXPECT_EQ(progress_.calls, std::vector<std::string>{"status 2636"});
}

}  // namespace
}  // namespace vrq
