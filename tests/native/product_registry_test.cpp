// What the product's installation writes and installs, as data: the file types, the uninstall
// entry, the values under the product key, and the two services by system, operation and
// admin.ini's accounts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/os_flags.h"
#include "engine/file_types.h"
#include "engine/product_services.h"

namespace vrq {
namespace {

// Returns the first write with this key and value name, or nullptr. An empty name stands for the
// key's default value, as the open-command lookups use it.
const RegistryWrite* Find(const std::vector<RegistryWrite>& writes, const std::string& key,
                          const std::string& name) {
  for (const RegistryWrite& w : writes)
    if (w.key == key && w.name == name) return &w;
  return nullptr;
}

// File types for a given program folder: 18 writes in all, with two file classes whose open
// command runs rxhSimpl.exe from that folder, both paths in quotes.
TEST(ProductFileTypes, OpenCommandsQuoteTheProgramAndTheFile) {
  const auto writes = FileTypeWrites("C:\\Program Files\\Ravix4");
  EXPECT_EQ(writes.size(), 18u);
  for (const char* type : {"vrqsfile", "vrqcsfile"}) {
    SCOPED_TRACE(type);
    const RegistryWrite* command = Find(writes, std::string(type) + "\\shell\\open\\command", "");
    ASSERT_NE(command, nullptr);
    // Open commands go under the classes root.
    EXPECT_EQ(command->root, RegistryRoot::kClassesRoot);
    EXPECT_EQ(command->text, "\"C:\\Program Files\\Ravix4\\rxhSimpl.exe\" \"%1\"");
    const RegistryWrite* edit = Find(writes, type, "EditFlags");
    ASSERT_NE(edit, nullptr);
    // EditFlags must be written as a number, 0x10000.
    EXPECT_TRUE(edit->is_number);
    EXPECT_EQ(edit->number, 0x10000u);
    EXPECT_EQ(Find(writes, type, "BrowserFlags")->number, 8u);
  }
  // Extensions map to their classes through the default value, while content types sit in a named
  // value; .csk gets one though no class for it is checked here.
  EXPECT_EQ(Find(writes, ".vrqs", "")->text, "vrqsfile");
  EXPECT_EQ(Find(writes, ".vrqcs", "Content Type")->text, "application/ravix-vrqcs");
  EXPECT_EQ(Find(writes, ".csk", "Content Type")->text, "application/copernic-csk");
  EXPECT_EQ(Find(writes, "vrqcsfile", "")->text, "Ravix! Compressed Skin");
}

TEST(ProductUninstallEntry, HoldsShortPathsAndTheOemIdAtTheEnd) {
  // The short paths are expected in InstallLocation and InstallSource exactly as given.
  UninstallFacts facts;
  facts.language = 1033;
  facts.program_folder_short = "C:\\PROGRA~1\\VORTIQ~1\\Ravix4";
  facts.source_folder_short = "C:\\TEMP\\STORE~1";
  facts.setup_library_short = "C:\\PROGRA~1\\VORTIQ~1\\Ravix4\\Setup\\setiface.dll";
  facts.display_icon = "C:\\Program Files\\Vortiq Software\\Ravix4\\rxhRavix.exe";
  struct Case {
    const char* oem;
    const char* uninstall;
  };
  // An empty OEM id leaves RunSetup last with no trailing space; any other id follows it after one
  // space.
  const Case cases[] = {
      {"", "rundll32 C:\\PROGRA~1\\VORTIQ~1\\Ravix4\\Setup\\setiface.dll,RunSetup"},
      {"acme", "rundll32 C:\\PROGRA~1\\VORTIQ~1\\Ravix4\\Setup\\setiface.dll,RunSetup acme"},
  };
  for (const Case& c : cases) {
    facts.oem_id = c.oem;
    const auto writes = UninstallEntryWrites(facts);
    // 13 writes whatever the OEM id.
    EXPECT_EQ(writes.size(), 13u);
    EXPECT_EQ(Find(writes, kUninstallKey, "UninstallString")->text, c.uninstall);
    EXPECT_EQ(Find(writes, kUninstallKey, "InstallLocation")->text, facts.program_folder_short);
    EXPECT_EQ(Find(writes, kUninstallKey, "InstallSource")->text, facts.source_folder_short);
    // Version 4.5 is written as two numbers.
    EXPECT_EQ(Find(writes, kUninstallKey, "VersionMajor")->number, 4u);
    EXPECT_EQ(Find(writes, kUninstallKey, "VersionMinor")->number, 5u);
    EXPECT_EQ(Find(writes, kUninstallKey, "DisplayName")->text, "Ravix! Antivirus");
  }
  // The maker's pages by language: Czech, German, and one for the rest.
  std::vector<std::string> links;
  // Only inequalities are checked, so the links' text is left open; 1051 shares the link of 1033.
  for (LangId language : {1029, 1031, 1033, 1051}) {
    facts.language = language;
    const auto writes = UninstallEntryWrites(facts);
    links.push_back(Find(writes, kUninstallKey, "HelpLink")->text);
    // Both link values hold the same text in every language.
    EXPECT_EQ(Find(writes, kUninstallKey, "UrlInfoAbout")->text, links.back());
  }
  EXPECT_NE(links[0], links[1]);
  EXPECT_NE(links[0], links[2]);
  EXPECT_NE(links[1], links[2]);
  EXPECT_EQ(links[3], links[2]);
}

TEST(ProductRegistryValues, NameTheDataFolderAndItsSkins) {
  // The skin folder is the data folder given here with \Skin appended.
  const auto writes = ProductValueWrites("Software\\Vortiq Software\\Ravix\\4.0", "C:\\R\\DATA");
  EXPECT_EQ(Find(writes, "Software\\Vortiq Software\\Ravix\\4.0", "Ravix4SkinFolder")->text,
            "C:\\R\\DATA\\Skin");
  // Label and short version are fixed texts, whatever folder is passed.
  EXPECT_EQ(Find(writes, "Software\\Vortiq Software\\Ravix\\4.0", "Label")->text, "Nov2004");
  EXPECT_EQ(Find(writes, "Software\\Vortiq Software\\Ravix\\4.0", "VersionShort")->text, "4.5");
}

TEST(ProductServicesPlan, BySystemOperationAndAccounts) {
  // Rows set the system, whether installing, the standard shield, admin.ini and one account used
  // for both services; the rest is the expected plan.
  struct Case {
    const char* name;
    uint32_t os;
    bool installing, shield, admin_ini;
    const char* account;  // both services' accounts in admin.ini
    size_t count;
    const char* main_name;
    const char* dependencies;
    const char* main_account;
    const char* update_account;
  };
  const uint32_t xp = kOsNt | kOsWinXpOrLater, nt4 = kOsNt | kOsNt4, w98 = kOsWin9x | kOsWin98;
  // With the shield, the main service's dependencies put an entry chosen by system version before
  // RpcSS, vrqMon2 on XP and vrqMon on NT 4. A 9x system gets one service under a shorter name
  // with no dependencies. Accounts reach the services only when admin.ini is there.
  const Case cases[] = {
      {"XP with the shield", xp, true, true, false, "", 2, "Ravix! Antivirus", "vrqMon2;RpcSS;", "", ""},
      {"NT 4 with the shield", nt4, true, true, false, "", 2, "Ravix! Antivirus", "vrqMon;RpcSS;", "", ""},
      {"XP without", xp, true, false, false, "", 2, "Ravix! Antivirus", "RpcSS;", "", ""},
      {"98", w98, true, true, false, "", 1, "Ravix!", "", "", ""},
      {"accounts in admin.ini", xp, true, false, true, "svc", 2, "Ravix! Antivirus", "RpcSS;", "svc", "svc"},
      {"accounts without admin.ini", xp, true, false, false, "svc", 2, "Ravix! Antivirus", "RpcSS;", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceFacts facts;
    facts.os_flags = c.os;
    facts.installing = c.installing;
    facts.standard_shield = c.shield;
    facts.admin_ini = c.admin_ini;
    facts.program_folder = "C:\\R";
    facts.service_account = facts.update_account = c.account;
    // Passwords are set in every row but never checked.
    facts.service_password = facts.update_password = "pw";
    const auto services = ProductServices(facts);
    ASSERT_EQ(services.size(), c.count);
    EXPECT_EQ(services[0].name, c.main_name);
    EXPECT_EQ(services[0].display_name, c.main_name);
    EXPECT_EQ(services[0].program, "C:\\R\\rxhServ.exe");
    EXPECT_EQ(services[0].dependencies, c.dependencies);
    EXPECT_EQ(services[0].account, c.main_account);
    // Only the main service sets restart behaviour, and only the update service can get update
    // rights.
    EXPECT_TRUE(services[0].sets_restart);
    EXPECT_FALSE(services[0].grant_update_rights);
    // A single-service plan has no second entry to check.
    if (c.count < 2) continue;
    EXPECT_EQ(services[1].name, "vrqUpdSv");
    EXPECT_EQ(services[1].display_name, "Ravix! iRXU4 Control Service");
    EXPECT_EQ(services[1].program, "C:\\R\\vrqUpdSv.exe");
    EXPECT_EQ(services[1].dependencies, "");
    EXPECT_EQ(services[1].account, c.update_account);
    // Update rights follow whether the update service got an account.
    EXPECT_EQ(services[1].grant_update_rights, !std::string(c.update_account).empty());
    EXPECT_FALSE(services[1].sets_restart);
  }
  // Default facts otherwise: replace_existing on every service follows installing alone.
  ServiceFacts update;
  update.os_flags = xp;
  update.installing = false;
  for (const ProductService& s : ProductServices(update)) EXPECT_FALSE(s.replace_existing) << s.name;
  update.installing = true;
  for (const ProductService& s : ProductServices(update)) EXPECT_TRUE(s.replace_existing) << s.name;
}

}  // namespace
}  // namespace vrq
