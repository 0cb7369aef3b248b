// The product settings file as an installation and an update leave it: the table's keys in
// order, what admin.ini merged kept, the old splash switch carried over, and the language the
// product's engine is set to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ini_edits.h"
#include "config/ini_text.h"
#include "config/os_flags.h"
#include "engine/component_table.h"
#include "engine/components.h"
#include "engine/product_settings.h"

namespace vrq {
namespace {

// Runs the installation path. It parses the current text, asks for the installation's changes
// against that parse, and applies them to the same text, so lines the changes do not touch stay as
// they were.
std::string Installed(const ProductSettingsFacts& facts, const std::string& before) {
  return ApplyIniChanges(before, InstallationSettingsChanges(facts, IniText(before)));
}

// This is the same round trip as Installed, but it uses the update's change set. The tests below
// show that this set keeps most existing values and forces only a few.
std::string Updated(const ProductSettingsFacts& facts, const std::string& before) {
  return ApplyIniChanges(before, UpdateSettingsChanges(facts, IniText(before)));
}

// Builds the facts that every test shares. Only the skins flag and whether admin.ini had content
// vary. Skins defaults to false, so most cases take the no-skins path.
ProductSettingsFacts Facts(bool admin, bool skins = false) {
  ProductSettingsFacts facts;
  facts.engine_language = 1031;
  facts.approved_person = "Jana Novak";
  facts.approved_firm = "Novak s.r.o.";
  facts.skins_installed = skins;
  facts.admin_ini_has_content = admin;
  return facts;
}

// Produces three address keys for each code, in this list's order, which must be the order the
// table writes them. The first two codes get the local site path and the rest get the root.
std::string Addresses() {
  std::string text;
  for (const char* code : {"0405", "041B", "0409", "040A", "0410", "0415", "0407", "0413", "0416",
                           "040E", "0411", "040C", "0419", "0412", "081A", "040B", "041F", "0402",
                           "041A", "0424", "0414", "041D", "0816"}) {
    const bool local = std::string(code) == "0405" || std::string(code) == "041B";
    const std::string site = local ? "/cz/" : "/";
    // Every line ends in CRLF, like kLanguages, because the expected text is compared byte for
    // byte.
    text += std::string("HomePage") + code + "=http://www.ravix.example" + site + "\r\n";
    text += std::string("UserForum") + code + "=http://forum.ravix.example" + site + "\r\n";
    text += std::string("Support") + code + "=http://www.ravix.example" + site + "support/\r\n";
  }
  return text;
}

// The language keys in the order the installation writes them. This order differs from the list in
// Addresses, and both orders are fixed by the whole-text comparison.
const char kLanguages[] =
    "[Languages]\r\n0405=Czech\r\n0407=German\r\n0409=English\r\n040A=Spanish\r\n0415=Polish\r\n"
    "0410=Italian\r\n0413=Dutch\r\n0416=Portuguese\r\n040E=Hungarian\r\n0411=Japanese\r\n"
    "040C=French\r\n041B=Slovak\r\n0419=Russian\r\n0412=Korean\r\n081A=Serbian\r\n"
    "040B=Finnish\r\n041F=Turkish\r\n0402=Bulgarian\r\n041A=Croatian\r\n0424=Slovenian\r\n"
    "0414=Norwegian\r\n041D=Swedish\r\n0816=Portugal\r\n";

// The expected value is the entire file, so any key that is added, dropped, reordered or changed
// in value fails this test.
TEST(ProductSettings, AnInstallationWritesTheWholeTableInOrder) {
  const std::string expected =
      std::string(kLanguages) +
      "Engine=1031\r\n"
      "[Common]\r\nApprovedPerson=Jana Novak\r\nApprovedFirm=Novak s.r.o.\r\nProductVersion=4.5\r\n"
      "VersionLabel=Nov2004\r\nThreadTerminationTimeout=30000\r\nEnterprise=0\r\nDatabase=ODBC\r\n"
      "[Communication]\r\nInformationTimeout=300\r\nInformationPortAddress=6000\r\n"
      "ClientsListenPortAddress=6011\r\nSynchroTimeout=30\r\n"
      "EmailChestFile_To=samples@ravix.example\r\nProblemEmail=support@ravix.example\r\n"
      "[Server]\r\nSelectTimeout=2\r\nMinimalCacheTime=300\r\nStoreEvents=31\r\n"
      "[Version30]\r\nListenPortAddress=5313\r\nRetrySend=1\r\nEngines=*\r\nExceptEngines=\r\n"
      "ResultsTimeout=10\r\nRetryInterval=1\r\n"
      "[UserInterface]\r\nBitmaps=images\r\nGradientFont=Times New Roman\r\n"
      "ErrorDlgTimeout=10000\r\nRespondTimeout=30\r\nEnableSkins=0\r\nSplashTestMemory=1\r\n"
      "StartWithSkin=0\r\n" +
      Addresses() + "UpdateLink=/i_idt_112.html\r\n";
  // Starts from an empty file, so every key and every section header must come from the table.
  EXPECT_EQ(Installed(Facts(false), ""), expected);
  // With the skins installed the product starts with whatever it chooses.
  std::string with_skins = expected;
  // 17 is the length of "StartWithSkin=0\r\n". With skins installed, the key is not written at
  // all, rather than written with another value.
  with_skins.erase(with_skins.find("StartWithSkin=0\r\n"), 17);
  EXPECT_EQ(Installed(Facts(false, true), ""), with_skins);
}

// admin.ini's values were merged into the file just before: with admin.ini they stay, without
// it the table's values replace them; the version and the addresses are always the engine's.
TEST(ProductSettings, AnInstallationKeepsWhatAdminIniMergedOnlyWithAdminIni) {
  const std::string merged =
      "[Version30]\r\nListenPortAddress=6000\r\n[Common]\r\nProductVersion=3.0\r\n"
      "[UserInterface]\r\nHomePage0409=http://intranet/\r\nSplashTestMemory=0\r\n";
  // With admin content, the merged ListenPortAddress of 6000 and SplashTestMemory of 0 survive.
  // The merged ProductVersion 3.0 and the intranet HomePage0409 are still overwritten.
  const IniText with_admin(Installed(Facts(true), merged));
  EXPECT_EQ(with_admin.GetString("Version30", "ListenPortAddress", ""), "6000");
  EXPECT_EQ(with_admin.GetString("UserInterface", "SplashTestMemory", ""), "0");
  EXPECT_EQ(with_admin.GetString("Common", "ProductVersion", ""), "4.5");
  EXPECT_EQ(with_admin.GetString("UserInterface", "HomePage0409", ""), "http://www.ravix.example/");
  EXPECT_EQ(with_admin.GetString("Version30", "RetrySend", ""), "1");  // missing: written

  // With the same merged text but no admin content, those two keys fall back to the table's 5313
  // and 1.
  const IniText without_admin(Installed(Facts(false), merged));
  EXPECT_EQ(without_admin.GetString("Version30", "ListenPortAddress", ""), "5313");
  EXPECT_EQ(without_admin.GetString("UserInterface", "SplashTestMemory", ""), "1");
  EXPECT_EQ(without_admin.GetString("Common", "ProductVersion", ""), "4.5");
}

// The starting file holds an older Engine value, an earlier owner, edited values and the retired
// ShowSplash key, so every update rule shows up in one pass.
TEST(ProductSettings, AnUpdateRefreshesTheFile) {
  const std::string before =
      "[Languages]\r\nEngine=1029\r\n"
      "[Common]\r\nApprovedPerson=Old Owner\r\nProductVersion=4.0\r\nEnterprise=1\r\n"
      "Database=Custom\r\n"
      "[Communication]\r\nSynchroTimeout=99\r\nProblemEmail=me@corp.example\r\n"
      "[Server]\r\nSelectTimeout=7\r\n"
      "[UserInterface]\r\nShowSplash=0\r\nBitmaps=mine\r\nStartWithSkin=1\r\n";
  const std::string after = Updated(Facts(false), before);
  const IniText read(after);
  // Each row names one key's expected value after the update. "?" is the default given to
  // GetString, so a "?" row means the key must be absent.
  const struct { const char* section; const char* key; const char* value; } kExpected[] = {
      {"Languages", "Engine", "1031"},               // the run language, always
      {"Languages", "0816", "Portugal"},
      {"Common", "ApprovedPerson", "Old Owner"},     // never at an update
      {"Common", "ApprovedFirm", "?"},
      {"Common", "ProductVersion", "4.5"},           // always
      {"Common", "VersionLabel", "Nov2004"},
      {"Common", "Enterprise", "0"},                 // always
      {"Common", "Database", "Custom"},              // only when missing
      {"Common", "ThreadTerminationTimeout", "30000"},
      {"Communication", "SynchroTimeout", "99"},
      {"Communication", "InformationTimeout", "300"},
      {"Communication", "ProblemEmail", "support@ravix.example"},  // always
      {"Communication", "EmailChestFile_To", "samples@ravix.example"},
      {"Server", "SelectTimeout", "7"},
      {"Server", "ManageEngines30", "1"},            // new, when missing
      {"Version30", "ListenPortAddress", "5313"},
      {"UserInterface", "Bitmaps", "mine"},
      {"UserInterface", "SplashTestMemory", "0"},    // from ShowSplash
      {"UserInterface", "ShowSplash", "?"},          // taken out
      {"UserInterface", "StartWithSkin", "0"},       // always without the skins
      {"UserInterface", "Support0405", "http://www.ravix.example/cz/support/"},
      {"UserInterface", "UpdateLink", "/i_idt_112.html"},
  };
  // The section and key streamed into each failure message identify which of the many rows failed.
  for (const auto& e : kExpected)
    EXPECT_EQ(read.GetString(e.section, e.key, "?"), e.value) << e.section << "/" << e.key;
  // The lines that were there keep their places: the file's own first lines are untouched.
  EXPECT_EQ(after.substr(0, after.find("0405=")), "[Languages]\r\nEngine=1031\r\n");
}

// The three starting files show the precedence. An existing SplashTestMemory beats ShowSplash,
// which beats the default of 1.
TEST(ProductSettings, TheSplashSettingCarriesOverOnlyWhenItsNewKeyIsMissing) {
  const struct {
    const char* what;
    const char* before;
    const char* splash_memory;
  } kCases[] = {
      {"no old key: the default 1", "[UserInterface]\r\n", "1"},
      {"the old key's value moves", "[UserInterface]\r\nShowSplash=0\r\n", "0"},
      {"the new key stays", "[UserInterface]\r\nShowSplash=0\r\nSplashTestMemory=1\r\n", "1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string after = Updated(Facts(false), c.before);
    const IniText read(after);
    EXPECT_EQ(read.GetString("UserInterface", "SplashTestMemory", "?"), c.splash_memory);
    // In every case the old key is removed from the text, not just left unread.
    EXPECT_EQ(after.find("ShowSplash"), std::string::npos);
  }
  // With the skins installed StartWithSkin is left as it is.
  const IniText skins(Updated(Facts(false, true), "[UserInterface]\r\nStartWithSkin=1\r\n"));
  // With skins installed, the update leaves the existing 1 in place, whereas without skins the
  // previous test sees it forced to 0.
  EXPECT_EQ(skins.GetString("UserInterface", "StartWithSkin", "?"), "1");
}

TEST(ProductSettings, TheOemFileNamesTheVendor) {
  // An empty starting file yields only the one section and key, so OemIniChanges needs no existing
  // content.
  EXPECT_EQ(ApplyIniChanges("", OemIniChanges("acme")), "[Oem]\r\nVendor=acme\r\n");
}

// Maps a component name to its row index for FileBitmap::Set. Every name used in the cases below
// must therefore be found in the component table.
int Row(const char* name) { return FindComponent(name); }

TEST(ProductSettings, EngineLanguageFollowsTheInstalledLanguageModules) {
  const FileBitmap none(kComponentCount, false);
  const struct {
    const char* what;
    std::vector<const char*> installed;
    uint32_t os_flags;
    std::vector<const char*> unavailable;
    LangId run_language;
    LangId expected;
  } kCases[] = {
      {"the run language's module", {"rx_pro_dll_eng", "rx_pro_dll_ger"}, kOsNt, {}, 1031, 1031},
      {"the run language's help alone counts", {"rx_pro_hlp_ger", "rx_pro_dll_cze"}, kOsNt, {},
       1031, 1031},
      {"else the first module in table order", {"rx_pro_dll_svk", "rx_pro_dll_fre"}, kOsNt, {},
       1031, 1036},
      {"a module missing from the source is not allowed", {"rx_pro_dll_fre", "rx_pro_dll_svk"},
       kOsNt, {"rx_pro_dll_fre"}, 1031, 1051},
      {"no module: the run language", {"rx_pro_core"}, kOsNt, {}, 1049, 1049},
  };
  // Each case starts from empty bitmaps, so rows set in one case cannot leak into the next.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FileBitmap installed(kComponentCount, false), unavailable(kComponentCount, false);
    for (const char* name : c.installed) installed.Set(Row(name));
    for (const char* name : c.unavailable) unavailable.Set(Row(name));
    // The unavailable set enters only through the rules. In the fourth case, the module that wins
    // in table order in the third case is unavailable, so the other installed module's language is
    // chosen.
    const ComponentRules rules(c.os_flags, c.run_language, unavailable);
    // The run language goes both into the rules and into EngineLanguage itself. The last case
    // shows it is returned when no language module is installed.
    EXPECT_EQ(EngineLanguage(installed, rules, c.run_language), c.expected);
  }
}

}  // namespace
}  // namespace vrq
