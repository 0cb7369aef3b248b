// The settings through real INI files and the real registry, in a scratch product folder and
// under a product key of the test's own.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <functional>

#include "config/setup_settings.h"
#include "engine/components.h"
#include "network/text_helpers.h"
#include "base/string_printf.h"
#include "tests/win/process_runner.h"
#include "system/file_tree.h"
#include "system/handles.h"
#include "system/system_information.h"
#include "packages/vpu_package.h"
#include "publisher/dsa_sign.h"
#include "tests/native/demo_key.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

// True when part occurs anywhere in text; an empty part always counts as found, because find of an
// empty string returns 0.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test gets its own scratch folder holding a program folder "Ravix4" with Setup\admin and
// DATA below it, a separate source folder, and a product key under HKEY_LOCAL_MACHINE named after
// this process, so test processes running at once never share settings.
class SetupSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = scratch_.path() + "\\Ravix4";
    source_ = scratch_.path() + "\\source";
    // CreateFolderPath returns 0 on success and creates every missing level, so Setup is made on
    // the way to Setup\admin.
    ASSERT_EQ(CreateFolderPath(program_ + "\\Setup\\admin"), 0u);
    ASSERT_EQ(CreateFolderPath(program_ + "\\DATA"), 0u);
    ASSERT_EQ(CreateFolderPath(source_), 0u);
    // The last segment "\\4.0" is cut off again by KeyParent; the process id keeps the key apart
    // from other test processes.
    key_ = "Software\\Vortiq Software\\Ravix\\settings-test-" +
           std::to_string(GetCurrentProcessId()) + "\\4.0";
  }
  void TearDown() override {
    // Deleting the parent removes the per-process key with everything under it, including the
    // volatile key that ProductKeyThatCannotBeCreatedStopsTheSave creates there.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, KeyParent().c_str());
  }
  // For "...\\settings-test-1234\\4.0" this gives "...\\settings-test-1234".
  std::string KeyParent() const { return key_.substr(0, key_.rfind('\\')); }

  // A fresh run state and store, as a new run would have them.
  struct Run {
    // Members are built in declaration order: state is built from log, store from
    // state.m_partsWanted, and settings from both, so moving a member above the ones it is built
    // from would hand it an unbuilt object.
    SetupLog log;
    SGW32P state{log};
    PackageStore store{state.m_partsWanted};
    SetupSettings settings{state, store};
  };
  // Writes an empty full package into the setup folder and appends a trailer signed with the demo
  // key; AppendTrailer returns an empty string on success.
  void SignedPartInfo(const std::string& name) {
    const std::string path = program_ + "\\Setup\\" + name;
    ASSERT_TRUE(SaveFullPackage(path, nullptr, 0));
    ASSERT_EQ(AppendTrailer(path, test::DemoKey()), "");
  }

  // The OS facts and machine defaults are read first and the test's paths, key, install flag and
  // language are set after them, so the defaults cannot replace them; the Run sits behind a
  // unique_ptr and is never copied or moved after its members were built from one another.
  std::unique_ptr<Run> NewRun(bool installed = true) {
    auto run = std::make_unique<Run>();
    ReadOsFacts(run->state);
    run->settings.ReadMachineDefaults();
    run->state.m_strProgramFolder = program_;
    run->state.m_strSourcePath = source_;
    run->state.m_strProductKey = key_;
    run->state.m_bAlreadyInstalled = installed;
    run->state.m_wLanguage = kLangEnglish;
    return run;
  }
  std::string SetupIniText() const { return ReadWholeFile(program_ + "\\Setup\\setup.ini"); }
  // An installed product's admin.ini lives in Setup\admin; before installation it is taken from
  // the source folder.
  std::string AdminIniPath(bool installed) const {
    return installed ? program_ + "\\Setup\\admin\\admin.ini" : source_ + "\\admin.ini";
  }

  test::TempFolder scratch_;
  std::string program_, source_, key_;
};

TEST_F(SetupSettingsTest, RoundTripThroughRegistryAndSetupIni) {
  // This signed package lets the load below trust the stored version of the vps part, which the
  // test then expects as 0x501.
  SignedPartInfo("part-vps-501.vpu");
  {
    auto run = NewRun();
    SGW32P& s = run->state;
    s.m_nOperation = INST_OP_UPDATE;
    s.m_nDownloadSpeed = 42;
    s.m_nLastCheckTime = 1700000000;
    s.m_strGuid = "0a1b2c3d-0000-4000-8000-123456789abc";
    s.m_connection = {kConnectionHttpProxy, "proxy.local", 3128, "alice", "s3cret pass", true};
    // Only this one component is chosen here; after the load the test expects four more components
    // set as well.
    ComponentRules rules(s.m_osFlags, s.m_wLanguage, run->store.unavailable_components);
    rules.SelectComponent(run->store.installed_components, FindComponent("rx_pro_hlp_eng"));
    PartRecord& vps = run->store.parts[kPartVps];
    // The version after the dash is read as hex: "vps-501" becomes 0x501, and "prg_rx_pro-225"
    // below becomes 0x225, which is 549.
    vps.SetInstalledFromSetting("vps-501");
    vps.latest_name = "vps";
    vps.latest_version = 0x502;
    vps.latest_time = 1234;
    run->store.parts[kPartProgram].SetInstalledFromSetting("prg_rx_pro-225");
    // 0 is success; the code of the first failed write would come back otherwise.
    ASSERT_EQ(run->settings.SaveSettings(), 0u);
    // No catalogue was read: the parts without a latest version are not taken for broken ones.
    EXPECT_EQ(run->log.entries().back().text,
              "No latest version of part 'setup' to write: the catalogue names none");
    // No log line may call a part's latest version invalid, although no part except vps has one.
    for (const LogEntry& entry : run->log.entries())
      EXPECT_FALSE(Has(entry.text, "invalid latest part ver")) << entry.text;
  }

  const std::string ini = SetupIniText();
  EXPECT_TRUE(Has(ini, "Speed=42"));
  // The part keys keep the "name-version" text they were given.
  EXPECT_TRUE(Has(ini, "part.vps=vps-501"));
  EXPECT_TRUE(Has(ini, "part.program=prg_rx_pro-225"));
  // "?" is the default, returned only when the key is missing: news never got an installed
  // version, so no key is written for it.
  EXPECT_EQ(IniFile(program_ + "\\Setup\\setup.ini").GetString("Parts", "part.news", "?"), "?");
  // The proxy password is stored in the "d?" form, and neither its clear text nor its plain base64
  // may appear in the file.
  EXPECT_TRUE(Has(ini, "NetPwd=d?"));
  EXPECT_FALSE(Has(ini, "s3cret"));
  EXPECT_FALSE(Has(ini, Base64Encode("s3cret pass")));

  RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, key_), 0);
  DWORD build = 0;
  std::string folder, product;
  // ReadDword returns 0 on success; 549 is 0x225, the version of the program part set above.
  EXPECT_EQ(key.ReadDword("SetupVersion", &build), 0);
  EXPECT_EQ(build, 549u);
  key.ReadString("Ravix4ProgramFolder", &folder);
  key.ReadString("Product", &product);
  EXPECT_EQ(folder, program_);
  EXPECT_EQ(product, "rx_pro");
  DWORD platform = 0;
  // This save is an update, so the value must be missing and the read must fail.
  EXPECT_NE(key.ReadDword("OSPlatform", &platform), 0);  // written during an install only

  auto run = NewRun();
  // The wrong folder must be replaced from the registry's Ravix4ProgramFolder value during the
  // load.
  run->state.m_strProgramFolder = "C:\\elsewhere";  // the registry names the real one
  run->settings.LoadSettings();
  const SGW32P& s = run->state;
  EXPECT_EQ(s.m_strProgramFolder, program_);
  EXPECT_EQ(s.m_nDownloadSpeed, 42);
  EXPECT_EQ(s.m_nLastCheckTime, 1700000000u);
  EXPECT_EQ(s.m_strGuid, "0a1b2c3d-0000-4000-8000-123456789abc");
  EXPECT_EQ(s.m_connection.mode, kConnectionHttpProxy);
  EXPECT_EQ(s.m_connection.proxy_host, "proxy.local");
  EXPECT_EQ(s.m_connection.proxy_port, 3128);
  EXPECT_EQ(s.m_connection.proxy_user, "alice");
  EXPECT_EQ(s.m_connection.proxy_password, "s3cret pass");
  // Installed versions are trusted only with their part-information package in the setup
  // folder; without one the version is guessed from what is there.
  EXPECT_EQ(run->store.parts[kPartVps].installed_version, 0x501);
  // 549 is 0x225, the same number the save wrote as SetupVersion.
  EXPECT_EQ(run->store.parts[kPartProgram].installed_version, 549);
  for (const char* name : {"rx_pro_hlp_eng", "rx_pro_dll_eng", "rx_pro_core", "rxscan", "winsys"})
    EXPECT_TRUE(run->store.installed_components.Test(FindComponent(name))) << name;
}

// With no Speed key the speed comes out 0, while the key that is present and the timeout default
// are still applied.
TEST_F(SetupSettingsTest, MissingSpeedIsTheDefaultDividedByAThousand) {
  WriteWholeFile(program_ + "\\Setup\\setup.ini", "[Common]\r\nLogVerbosity=1\r\n");
  auto run = NewRun();
  run->settings.LoadSettings();
  EXPECT_EQ(run->state.m_nDownloadSpeed, 0);
  EXPECT_EQ(run->state.m_nLogVerbosity, 1);
  EXPECT_EQ(run->state.m_nWininetTimeout, 60);
}

// Group keys are read in order until the first empty value, so Group5 after the empty Group4 is
// never seen, and unknown names are skipped; the save then writes only the new component names.
TEST_F(SetupSettingsTest, OldGroupNamesAreWrittenBackInTheNewScheme) {
  WriteWholeFile(program_ + "\\Setup\\setup.ini",
                 "[Groups]\r\nGroup1=CORECOM\r\nGroup2=eng_dll\r\nGroup3=unknown\r\nGroup4=\r\n"
                 "Group5=SKINS\r\n");
  auto run = NewRun();
  run->settings.LoadSettings();
  const FileBitmap& set = run->store.installed_components;
  EXPECT_TRUE(set.Test(FindComponent("rx_pro_core")));
  EXPECT_TRUE(set.Test(FindComponent("rx_pro_dll_eng")));
  // Group5 lies beyond Group4, whose value is empty.
  EXPECT_FALSE(set.Test(FindComponent("rx_pro_skins")));  // after the first empty key

  run->settings.SaveSetupIni();
  const std::string ini = SetupIniText();
  EXPECT_FALSE(Has(ini, "CORECOM"));
  // The save renumbers the groups, so only Group1's position is fixed; the other names are checked
  // without their key.
  EXPECT_TRUE(Has(ini, "Group1=rx_pro_core\r\n"));
  EXPECT_TRUE(Has(ini, "=rx_pro_dll_eng\r\n"));
  EXPECT_TRUE(Has(ini, "=rx_pro_corewnt\r\n"));  // brought in by rx_pro_core on NT
}

TEST_F(SetupSettingsTest, AdminIniOfASelfExtractingInstall) {
  // A "b?" password from WriteBForm, a %PRGFILES% path, a language section, and the ".setupini"
  // sections that feed setup.ini's own sections.
  WriteWholeFile(AdminIniPath(false),
                 "[Admin]\r\nAskForReboot=1\r\nReboot=Auto\r\nNoReboot=0\r\n"
                 "VerySilentInstallation=1\r\nPath=%PRGFILES%\\Elsewhere\r\n"
                 "SvcAccount=DOM\\svc\r\nSvcPassword=" + WriteBForm("pw1") + "\r\n"
                 "[Languages.ini]\r\nEngine=1031\r\n"
                 "[Common.setupini]\r\nNetAcc=0\r\n"
                 "[Groups.setupini]\r\nGroup1=rx_res_bat\r\n");
  auto run = NewRun(/*installed=*/false);
  // The [Admin] section is read only for a self-extracting install, as the next test shows.
  run->state.DldSrc = kDldSrcSfx;
  run->settings.ReadAdminIni();
  const SGW32P& s = run->state;
  EXPECT_FALSE(s.m_bAskForReboot);  // Reboot is read after AskForReboot
  EXPECT_TRUE(s.m_bRebootAllowed);
  EXPECT_EQ(s.m_nUiMode, kUiVerySilent);
  // %PRGFILES% is replaced with the system's program files folder.
  EXPECT_EQ(s.m_strProgramFolder, s.m_systemFolders.program_files + "\\Elsewhere");
  EXPECT_EQ(s.m_strSvcAccount, "DOM\\svc");
  EXPECT_EQ(s.m_strSvcPassword, "pw1");
  // With no UpdSvc keys given, the update service takes the service account and password.
  EXPECT_EQ(s.m_strUpdSvcAccount, "DOM\\svc");
  EXPECT_EQ(s.m_strUpdSvcPassword, "pw1");
  EXPECT_EQ(s.m_wLanguage, 1031);
  EXPECT_EQ(s.m_connection.mode, kConnectionDirect);
  EXPECT_TRUE(run->store.installed_components.Test(FindComponent("rx_res_bat")));
}

// For an internet download [Admin] is skipped, so the UI mode and reboot permission keep their
// defaults while [Common.setupini] still applies; during an uninstall not even that is read.
TEST_F(SetupSettingsTest, AdminSectionIsOnlyForSelfExtractingInstalls) {
  WriteWholeFile(AdminIniPath(true), "[Admin]\r\nVerySilentInstallation=1\r\nReboot=No\r\n"
                                     "[Common.setupini]\r\nLogVerbosity=3\r\n");
  auto run = NewRun(/*installed=*/true);
  run->state.DldSrc = kDldSrcInet;
  run->settings.ReadAdminIni();
  EXPECT_EQ(run->state.m_nUiMode, kUiWizard);
  EXPECT_TRUE(run->state.m_bRebootAllowed);
  EXPECT_EQ(run->state.m_nLogVerbosity, 3);

  // LogVerbosity is reset to 2 first, so a second read of admin.ini's 3 would show.
  run->state.m_nOperation = INST_OP_UNINSTALL;  // nothing at all for an uninstall
  run->state.m_nLogVerbosity = 2;
  run->settings.ReadAdminIni();
  EXPECT_EQ(run->state.m_nLogVerbosity, 2);
}

// Sections ending ".ini" go to DATA\ravix4.ini under the name without the suffix and ".setupini"
// ones go to setup.ini; names the product files do not know (Other, Loose) go nowhere; an
// installed product takes only the ".upd" variants.
TEST_F(SetupSettingsTest, MergeUsesOnlyUpdSectionsOnAnInstalledProduct) {
  const std::string admin =
      "[MailScanner.ini]\r\nPlain=1\r\n[MailScanner.ini.upd]\r\nUpd=2\r\n"
      "[Common.setupini]\r\nNetPort=1\r\n[Common.setupini.upd]\r\nNetIP=upd.host\r\n"
      "[Other.setupini]\r\nX=1\r\n[Loose]\r\nY=1\r\n";
  WriteWholeFile(AdminIniPath(true), admin);
  WriteWholeFile(AdminIniPath(false), admin);

  auto installed = NewRun(true);
  installed->settings.MergeAdminIni();
  std::string product = ReadWholeFile(program_ + "\\DATA\\ravix4.ini");
  std::string setup = SetupIniText();
  EXPECT_TRUE(Has(product, "[MailScanner]\r\nUpd=2"));
  EXPECT_FALSE(Has(product, "Plain"));
  EXPECT_TRUE(Has(setup, "NetIP=upd.host"));
  EXPECT_FALSE(Has(setup, "NetPort"));
  EXPECT_FALSE(Has(setup + product, "X=1"));
  EXPECT_FALSE(Has(setup + product, "Y=1"));

  // Both targets are removed so the second merge starts without what the first one wrote.
  DeleteFileA((program_ + "\\DATA\\ravix4.ini").c_str());
  DeleteFileA((program_ + "\\Setup\\setup.ini").c_str());
  auto fresh = NewRun(false);
  fresh->settings.MergeAdminIni();
  // Before installation every section with the plain suffix counts, ".upd" ones included.
  product = ReadWholeFile(program_ + "\\DATA\\ravix4.ini");
  EXPECT_TRUE(Has(product, "Plain=1"));
  EXPECT_TRUE(Has(product, "Upd=2"));
  EXPECT_TRUE(Has(SetupIniText(), "NetPort=1"));
  EXPECT_FALSE(Has(product + SetupIniText(), "Y=1"));
}

// A product installed from build 517 gets the NetShield component and all three mail listeners
// written out, defaults for the two missing ones, while the listener already set is kept; build
// 549 gets neither.
TEST_F(SetupSettingsTest, OlderBuildsGetNewComponentsAndExplicitListeners) {
  auto run = NewRun(true);
  run->state.m_nInstalledVersion = 517;
  WriteWholeFile(program_ + "\\DATA\\ravix4.ini", "[MailScanner]\r\nSmtpListen=10.0.0.1:25\r\n");
  run->settings.LoadProductSettings();
  EXPECT_TRUE(run->store.installed_components.Test(kComponentNetShield));
  const std::string product = ReadWholeFile(program_ + "\\DATA\\ravix4.ini");
  EXPECT_TRUE(Has(product, "PopListen=127.0.0.1:110"));
  EXPECT_TRUE(Has(product, "SmtpListen=10.0.0.1:25"));
  EXPECT_TRUE(Has(product, "ImapListen=127.0.0.1:143"));

  auto current = NewRun(true);
  current->state.m_nInstalledVersion = 549;
  current->settings.LoadProductSettings();
  EXPECT_FALSE(current->store.installed_components.Test(kComponentNetShield));
}

// The log lines of a run at level min, and whether any line holds a text.
bool LoggedAtMin(const SetupLog& log, const std::string& part) {
  // Matches part anywhere in a line, so a test can check a line's beginning without knowing the
  // code printed after it.
  for (const LogEntry& e : log.entries())
    if (e.level == lvl::min && Has(e.text, part)) return true;
  return false;
}
bool LoggedAnywhere(const SetupLog& log, const std::string& part) {
  // Any level counts: used to prove a secret reaches no line at all.
  for (const LogEntry& e : log.entries())
    if (Has(e.text, part)) return true;
  return false;
}

// Basic credentials join user name and password with ":", so a user name with one cannot be sent:
// from setup.ini or from admin.ini, neither it nor its password is used, and the log says why.
TEST_F(SetupSettingsTest, ProxyUserNamesWithAColonAreNotUsed) {
  // refused tells whether the case's user name must be dropped together with its password.
  const struct {
    bool admin;  // admin.ini's [Common.setupini] rather than setup.ini's [Common]
    const char* user;
    bool refused;
  } kCases[] = {
      {false, "a:b", true},       {false, ":", true},          {false, "alice", false},
      {false, "DOM\\alice", false}, {true, "DOM:bob", true}, {true, "bob", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.admin ? "admin.ini: " : "setup.ini: ") + c.user);
    const std::string values = std::string("NetAcc=2\r\nNetIP=proxy.local\r\nNetPort=3128\r\nNetUser=") +
                               c.user + "\r\nNetPwd=b?" + Base64Encode("pw") + "\r\n";
    const std::string setup_ini = program_ + "\\Setup\\setup.ini";
    // In an admin case setup.ini holds an empty [Common], so the proxy values can come only from
    // admin.ini.
    WriteWholeFile(setup_ini, c.admin ? "[Common]\r\n" : "[Common]\r\n" + values);
    // Removed every round, so an admin.ini from an earlier case cannot reach a setup.ini case.
    DeleteFileA(AdminIniPath(true).c_str());
    if (c.admin) WriteWholeFile(AdminIniPath(true), "[Common.setupini]\r\n" + values);
    auto run = NewRun();
    // An internet download still reads admin.ini's [Common.setupini], although [Admin] is skipped.
    run->state.DldSrc = kDldSrcInet;
    run->settings.LoadSettings();
    run->settings.ReadAdminIni();
    const ConnectionSettings& net = run->state.m_connection;
    EXPECT_EQ(net.mode, kConnectionHttpProxy);
    EXPECT_EQ(net.proxy_host, "proxy.local");
    // A refused name drops both user and password, while mode and host are still taken.
    EXPECT_EQ(net.proxy_user, c.refused ? "" : c.user);
    EXPECT_EQ(net.proxy_password, c.refused ? "" : "pw");
    const std::string source = c.admin ? AdminIniPath(true) + " [Common.setupini]" : setup_ini + " [Common]";
    EXPECT_EQ(LoggedAtMin(run->log, "The proxy user name from " + source +
                                        " contains \":\", which Basic credentials cannot carry; the proxy "
                                        "credentials are not used"),
              c.refused);
  }
}

TEST_F(SetupSettingsTest, SetupIniThatCannotBeWrittenFailsTheSave) {
  const std::string setup_folder = program_ + "\\Setup";
  const struct { const char* what; std::function<void()> spoil; DWORD code; } kCases[] = {
      {"its folder is missing",
       [&] {
         // RemoveDirectoryA removes only empty folders, so the admin folder goes first.
         RemoveDirectoryA((setup_folder + "\\admin").c_str());
         RemoveDirectoryA(setup_folder.c_str());
       },
       ERROR_PATH_NOT_FOUND},
      {"a folder has its name",
       [&] { CreateDirectoryA((setup_folder + "\\setup.ini").c_str(), nullptr); },
       ERROR_ACCESS_DENIED},
  };
  for (const auto& c : kCases) {
    c.spoil();
    auto run = NewRun();
    run->state.m_nOperation = INST_OP_UPDATE;
    // With nothing to write into the registry, the first write that can fail is setup.ini's.
    run->state.m_partsWanted.ClearAll();  // no product values: the registry step has nothing to do
    run->state.m_connection.proxy_user = "alice";
    run->state.m_connection.proxy_password = "s3cret pass";
    EXPECT_EQ(run->settings.SaveSettings(), c.code) << c.what;
    // NetPwd is the first key whose failure is expected in the log; the password's text must still
    // stay out of every line, checked next.
    EXPECT_TRUE(LoggedAtMin(run->log, "ERROR: Cannot write " + setup_folder + "\\setup.ini [Common] NetPwd"))
        << c.what;
    EXPECT_FALSE(LoggedAnywhere(run->log, "s3cret")) << c.what;
    // Undoes both spoils, so each case starts from an intact Setup folder.
    RemoveDirectoryA((setup_folder + "\\setup.ini").c_str());
    CreateFolderPath(setup_folder);
  }
}

// Every other settings write reports a failure the same way: logged by file, section and key,
// the first failure's code returned, the other keys still tried.
TEST_F(SetupSettingsTest, ProductAndAdminSettingsThatCannotBeWrittenAreReported) {
  const std::string product_ini = program_ + "\\DATA\\ravix4.ini";
  const std::string setup_ini = program_ + "\\Setup\\setup.ini";
  const std::string admin_ini = AdminIniPath(true);
  const std::string admin = "[MailScanner.ini.upd]\r\nUpd=2\r\n[Common.setupini.upd]\r\nNetIP=upd.host\r\n";
  const struct {
    const char* what;
    // The file's path is made a folder, so every write to it fails with ERROR_ACCESS_DENIED,
    // logged as code 0x00000005.
    std::string blocked;  // a folder takes this file's place
    std::function<uint32_t(Run&)> write;
    std::string logged;   // the failure's log line begins so
    // Empty when the case touches only one file.
    std::string written;  // a file the other keys still reach, and what it then holds
    std::string holds;
    bool with_admin;      // admin.ini holds `admin` (a product with one is never brought up to date)
  } kCases[] = {
      {"merging admin.ini into ravix4.ini", product_ini,
       [](Run& run) { return run.settings.MergeAdminIni(); },
       "ERROR: Cannot write " + product_ini + " [MailScanner] Upd, code:0x00000005", setup_ini,
       "NetIP=upd.host", true},
      {"merging admin.ini into setup.ini", setup_ini,
       [](Run& run) { return run.settings.MergeAdminIni(); },
       "ERROR: Cannot write " + setup_ini + " [Common] NetIP, code:0x00000005", product_ini,
       "Upd=2", true},
      {"the list of packages to get", admin_ini,
       [](Run& run) { return run.settings.WritePackagesList({{"rx_pro_core", 0x1f2}}); },
       "ERROR: Cannot write " + admin_ini + " [Packages] Package1, code:0x00000005", "", "", false},
      {"the listeners an older build left implicit", product_ini,
       [](Run& run) {
         run.state.m_nInstalledVersion = 517;
         return run.settings.LoadProductSettings();
       },
       "ERROR: Cannot write " + product_ini + " [MailScanner] PopListen, code:0x00000005", "", "",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A blocked file from an earlier case is a folder and a written one is a file, so both
    // removals are tried.
    for (const std::string& file : {product_ini, setup_ini, admin_ini}) {
      RemoveDirectoryA(file.c_str());
      DeleteFileA(file.c_str());
    }
    if (c.with_admin) WriteWholeFile(admin_ini, admin);
    ASSERT_TRUE(CreateDirectoryA(c.blocked.c_str(), nullptr));
    auto run = NewRun(/*installed=*/true);
    // The first failure's code is returned although writes to other keys and files go on.
    EXPECT_EQ(c.write(*run), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(LoggedAtMin(run->log, c.logged));
    // The file that is not blocked still receives its keys despite the failure on the other file.
    if (!c.written.empty()) EXPECT_TRUE(Has(ReadWholeFile(c.written), c.holds));
    // Nothing in the way: done, and said so.
    RemoveDirectoryA(c.blocked.c_str());
    auto again = NewRun(/*installed=*/true);
    EXPECT_EQ(c.write(*again), 0u);
  }
  // The last case's unblocked run wrote the default POP listener.
  EXPECT_TRUE(Has(ReadWholeFile(product_ini), "PopListen=127.0.0.1:110"));
}

// A product key under a volatile key cannot be created (a volatile key holds volatile keys only):
// the save stops before setup.ini.
TEST_F(SetupSettingsTest, ProductKeyThatCannotBeCreatedStopsTheSave) {
  HKEY volatile_key = nullptr;
  DWORD disposition = 0;
  // Made volatile on purpose: a non-volatile product key cannot be created below it, so the save
  // must fail while opening that key.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyParent().c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_WRITE, nullptr, &volatile_key, &disposition), 0);
  RegCloseKey(volatile_key);
  // Proves the key is new here and volatile, not one left over from an earlier run.
  ASSERT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  auto run = NewRun();
  run->state.m_nOperation = INST_OP_UPDATE;
  EXPECT_EQ(run->settings.SaveSettings(), static_cast<uint32_t>(ERROR_CHILD_MUST_BE_VOLATILE));
  EXPECT_TRUE(LoggedAtMin(run->log, "ERROR: Cannot open registry key " + key_));
  // The failed key stops the save before setup.ini is created.
  EXPECT_FALSE(test::PathExists(program_ + "\\Setup\\setup.ini"));
}

// Service passwords are decoded only from the "b?" form; a "d?" value is taken as the password
// itself.
TEST_F(SetupSettingsTest, ServicePasswordsAreNeverTakenForTheProtectedForm) {
  WriteWholeFile(AdminIniPath(false),
                 "[Admin]\r\nSvcPassword=d?abc\r\nUpdSvcPassword=d?QUJD\r\n");
  auto run = NewRun(/*installed=*/false);
  run->state.DldSrc = kDldSrcSfx;
  run->settings.ReadAdminIni();
  EXPECT_EQ(run->state.m_strSvcPassword, "d?abc");
  EXPECT_EQ(run->state.m_strUpdSvcPassword, "d?QUJD");
}

// A stored password that does not decode is reported, without the secret, and not used: the
// setting keeps the value it had without that key.
TEST_F(SetupSettingsTest, BrokenStoredPasswordsAreReportedAndNotUsed) {
  // 1025 decoded bytes are too many and give ERROR_INSUFFICIENT_BUFFER; the other two values must
  // fail to decode or to unprotect.
  const std::string too_long = "b?" + Base64Encode(std::string(1025, 'p'));
  const std::string not_base64 = "b?c2VjcmV";
  const std::string not_protected = "d?" + Base64Encode("not a protected blob");
  const struct { std::string stored; uint32_t code; } kProxy[] = {
      {too_long, ERROR_INSUFFICIENT_BUFFER},
      {not_base64, ERROR_INVALID_PARAMETER},
      {not_protected, 0},  // whatever the system answers
  };
  for (const auto& c : kProxy) {
    WriteWholeFile(program_ + "\\Setup\\setup.ini", "[Common]\r\nNetPwd=" + c.stored + "\r\n");
    auto run = NewRun();
    // A failed read must leave this earlier value as it was.
    run->state.m_connection.proxy_password = "earlier";
    run->settings.LoadSettings();
    EXPECT_EQ(run->state.m_connection.proxy_password, "earlier") << c.stored;
    const std::string line = "ERROR: Cannot read the stored password NetPwd of " + program_ +
                             "\\Setup\\setup.ini, code:0x";
    EXPECT_TRUE(LoggedAtMin(run->log, c.code ? line + StringPrintf("%08X", c.code) : line)) << c.stored;
    // The first eight stored characters after the two-character prefix must not be echoed into the
    // log.
    EXPECT_FALSE(LoggedAnywhere(run->log, c.stored.substr(2, 8))) << c.stored;
    // Eight "p"s in a row would show the decoded text of the over-long value.
    EXPECT_FALSE(LoggedAnywhere(run->log, "pppp")) << c.stored;
  }

  // A broken service password leaves both passwords empty; a broken update password falls back to
  // the service password, as a missing one does.
  const struct { std::string admin; std::string service, update; } kService[] = {
      {"SvcPassword=" + too_long, "", ""},
      {"SvcPassword=" + not_base64 + "\r\nUpdSvcPassword=b?dXBk", "", "upd"},
      {"SvcPassword=b?cHcx\r\nUpdSvcPassword=" + too_long, "pw1", "pw1"},
  };
  for (const auto& c : kService) {
    WriteWholeFile(AdminIniPath(false), "[Admin]\r\n" + c.admin + "\r\n");
    auto run = NewRun(/*installed=*/false);
    run->state.DldSrc = kDldSrcSfx;
    run->settings.ReadAdminIni();
    EXPECT_EQ(run->state.m_strSvcPassword, c.service) << c.admin;
    EXPECT_EQ(run->state.m_strUpdSvcPassword, c.update) << c.admin;
    EXPECT_TRUE(LoggedAtMin(run->log, "ERROR: Cannot read the stored password ")) << c.admin;
    EXPECT_FALSE(LoggedAnywhere(run->log, "pppp")) << c.admin;
  }
}

// When the system cannot protect the proxy password, setup.ini keeps the one it had: never the
// clear text, nor an empty value in its place. A process of its own, for which Wine loads no
// cryptographic provider.
TEST_F(SetupSettingsTest, ProxyPasswordThatCannotBeProtectedKeepsTheStoredOne) {
  // An empty DllOverrides value for rsaenh under the probe's name stops Wine loading that provider
  // only in the probe, so protection fails there and not in this process.
  const char* const kNoProvider = "Software\\Wine\\AppDefaults\\settings_probe.exe\\DllOverrides";
  HKEY overrides = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kNoProvider, 0, nullptr, 0, KEY_WRITE, nullptr,
                            &overrides, nullptr), 0);
  // The length 1 covers the terminating zero of the empty string.
  RegSetValueExA(overrides, "rsaenh", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
  RegCloseKey(overrides);

  const std::string ini = program_ + "\\Setup\\setup.ini";
  WriteWholeFile(ini, "[Common]\r\nNetPwd=d?T0xEU1RPUkVE\r\nNetUser=old\r\n");
  const std::string log_file = scratch_.path() + "\\probe.log";
  // The probe saves the given user and password for this program folder, logs to log_file, and
  // exits with the protection's error code.
  const test::ProcessResult result = test::RunProgram(
      test::ProgramFolder() + "\\settings_probe.exe", {program_, "bob", "n3w secret", log_file});
  // Removed before any assertion, so a failed check cannot leave the override behind.
  SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\settings_probe.exe");
  ASSERT_TRUE(result.started);
  EXPECT_NE(result.exit_code, 0u);

  IniFile setup(ini);
  // The stored value stays exactly as it was, while the user name next to it is still saved.
  EXPECT_EQ(setup.GetString("Common", "NetPwd", "?"), "d?T0xEU1RPUkVE");
  EXPECT_EQ(setup.GetString("Common", "NetUser", "?"), "bob");  // the rest is saved
  const std::string log = ReadWholeFile(log_file);
  EXPECT_TRUE(Has(log, "ERROR: Cannot protect the proxy password, code:0x" +
                           StringPrintf("%08X", static_cast<unsigned>(result.exit_code))));
  for (const std::string& text : {ReadWholeFile(ini), log}) {
    EXPECT_FALSE(Has(text, "n3w secret"));
    EXPECT_FALSE(Has(text, Base64Encode("n3w secret")));
  }
}

TEST_F(SetupSettingsTest, PackagesList) {
  auto run = NewRun(false);
  // These installed parts produce the part packages listed after the requested ones.
  run->store.parts[kPartProgram].SetInstalledFromSetting("prg_rx_pro-230");
  run->store.parts[kPartVps].SetInstalledFromSetting("vps-501");
  run->store.parts[kPartNews].SetInstalledFromSetting("news-10");
  run->store.parts[kPartSetup].SetInstalledFromSetting("setup_rx_pro-225");
  // Requested packages come first, named with their version in hex: 0x1f2 gives
  // "rx_pro_core-1f2.vpu".
  run->settings.WritePackagesList({{"rx_pro_core", 0x1f2}, {"winsys", 1}});
  IniFile admin(AdminIniPath(false));
  const char* const kExpected[] = {"rx_pro_core-1f2.vpu",        "winsys-1.vpu",
                                   "part-prg_rx_pro-230.vpu",    "part-vps-501.vpu",
                                   "part-news-10.vpu",           "part-setup_rx_pro-225.vpu",
                                   "prod-rx_pro.vpu",            "servers.def"};
  // Eight entries: two requested, four parts, the product package and servers.def.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(admin.GetString("Packages", ("Package" + std::to_string(i + 1)).c_str(), "?"),
              kExpected[i]);
  // The ninth entry reads empty, not the "?" that a missing key returns, so the list closes with
  // an empty entry.
  EXPECT_EQ(admin.GetString("Packages", "Package9", "?"), "");
}

}  // namespace
}  // namespace vrq
