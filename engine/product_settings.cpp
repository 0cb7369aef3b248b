/*
 * Builds the settings table once, then turns it into change lists: an installation and an update
 * each filter the rows by their own rule and compute each value from the facts. Rows keep their
 * table order, so changes are written in that order. EngineLanguage picks the engine's language
 * from the installed language modules.
 */
#include "engine/product_settings.h"

#include "engine/component_table.h"

namespace vrq {

const char kSuspiciousFilesAddress[] = "samples@ravix.example";
const char kProblemReportAddress[] = "support@ravix.example";

namespace {

// The product's languages: code and name, in the order the file lists them.
const char* const kLanguageNames[][2] = {
    {"0405", "Czech"},     {"0407", "German"},    {"0409", "English"},  {"040A", "Spanish"},
    {"0415", "Polish"},    {"0410", "Italian"},   {"0413", "Dutch"},    {"0416", "Portuguese"},
    {"040E", "Hungarian"}, {"0411", "Japanese"},  {"040C", "French"},   {"041B", "Slovak"},
    {"0419", "Russian"},   {"0412", "Korean"},    {"081A", "Serbian"},  {"040B", "Finnish"},
    {"041F", "Turkish"},   {"0402", "Bulgarian"}, {"041A", "Croatian"}, {"0424", "Slovenian"},
    {"0414", "Norwegian"}, {"041D", "Swedish"},   {"0816", "Portugal"},
};

// The order of the per-language addresses.
const char* const kAddressLanguages[] = {
    "0405", "041B", "0409", "040A", "0410", "0415", "0407", "0413", "0416", "040E", "0411", "040C",
    "0419", "0412", "081A", "040B", "041F", "0402", "041A", "0424", "0414", "041D", "0816",
};

// The maker's pages: Czech and Slovak readers have pages of their own.
struct Addresses {
  const char* home_page;
  const char* user_forum;
  const char* support;
};
const Addresses kLocalAddresses = {"http://www.ravix.example/cz/", "http://forum.ravix.example/cz/",
                                   "http://www.ravix.example/cz/support/"};
const Addresses kWorldAddresses = {"http://www.ravix.example/", "http://forum.ravix.example/",
                                   "http://www.ravix.example/support/"};

// Order: 23 language rows, the fixed rows, three rows per address language, then UpdateLink.
std::vector<ProductSettingRow> BuildRows() {
  using V = SettingValue;
  using I = AtInstall;
  using U = AtUpdate;
  std::vector<ProductSettingRow> rows;
  for (const auto& language : kLanguageNames)
    rows.push_back({"Languages", language[0], language[1], V::kText, I::kAlways, U::kAlways});
  const ProductSettingRow kFixed[] = {
      {"Languages", "Engine", "", V::kEngineLanguage, I::kAlways, U::kAlways},
      {"Common", "ApprovedPerson", "", V::kApprovedPerson, I::kAlways, U::kNever},
      {"Common", "ApprovedFirm", "", V::kApprovedFirm, I::kAlways, U::kNever},
      {"Common", "ProductVersion", "4.5", V::kText, I::kAlways, U::kAlways},
      {"Common", "VersionLabel", "Nov2004", V::kText, I::kAlways, U::kAlways},
      {"Common", "ThreadTerminationTimeout", "30000", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Common", "Enterprise", "0", V::kText, I::kKeptWithAdmin, U::kAlways},
      {"Common", "Database", "ODBC", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Communication", "InformationTimeout", "300", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Communication", "InformationPortAddress", "6000", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Communication", "ClientsListenPortAddress", "6011", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Communication", "SynchroTimeout", "30", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Communication", "EmailChestFile_To", kSuspiciousFilesAddress, V::kText, I::kKeptWithAdmin, U::kAlways},
      {"Communication", "ProblemEmail", kProblemReportAddress, V::kText, I::kKeptWithAdmin, U::kAlways},
      {"Server", "SelectTimeout", "2", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Server", "MinimalCacheTime", "300", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Server", "StoreEvents", "31", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Server", "ManageEngines30", "1", V::kText, I::kNever, U::kWhenMissing},
      {"Version30", "ListenPortAddress", "5313", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Version30", "RetrySend", "1", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Version30", "Engines", "*", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Version30", "ExceptEngines", "", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Version30", "ResultsTimeout", "10", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"Version30", "RetryInterval", "1", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"UserInterface", "Bitmaps", "images", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"UserInterface", "GradientFont", "Times New Roman", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"UserInterface", "ErrorDlgTimeout", "10000", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"UserInterface", "RespondTimeout", "30", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"UserInterface", "EnableSkins", "0", V::kText, I::kKeptWithAdmin, U::kWhenMissing},
      {"UserInterface", "SplashTestMemory", "1", V::kSplashMemory, I::kKeptWithAdmin, U::kWhenMissing},
      {"UserInterface", "StartWithSkin", "0", V::kWithoutSkinsOnly, I::kKeptWithAdmin, U::kAlways},
  };
  rows.insert(rows.end(), std::begin(kFixed), std::end(kFixed));
  for (const char* code : kAddressLanguages) {
    // Compared as strings, since `code` is a pointer. Each code gives three keys, e.g. "041B"
    // gives HomePage041B, UserForum041B and Support041B with the local pages.
    const bool local = std::string(code) == "0405" || std::string(code) == "041B";
    const Addresses& addresses = local ? kLocalAddresses : kWorldAddresses;
    rows.push_back({"UserInterface", std::string("HomePage") + code, addresses.home_page, V::kText,
                    I::kAlways, U::kAlways});
    rows.push_back({"UserInterface", std::string("UserForum") + code, addresses.user_forum,
                    V::kText, I::kAlways, U::kAlways});
    rows.push_back({"UserInterface", std::string("Support") + code, addresses.support, V::kText,
                    I::kAlways, U::kAlways});
  }
  rows.push_back({"UserInterface", "UpdateLink", "/i_idt_112.html", V::kText, I::kAlways, U::kAlways});
  return rows;
}

// The key is in the file (with a value, possibly empty): two different defaults give the same.
bool HasKey(const IniReader& file, const char* section, const char* key) {
  // GetString returns the default only for a missing key: missing gives "0" against "1", while a
  // present key, even an empty one, returns its value both times.
  return file.GetString(section, key, "0") == file.GetString(section, key, "1");
}

// The row's value; false when the row is not written at all.
bool RowValue(const ProductSettingRow& row, const ProductSettingsFacts& facts,
              const std::string& splash, std::string* value) {
  switch (row.value) {
    case SettingValue::kEngineLanguage: *value = std::to_string(facts.engine_language); return true;
    case SettingValue::kApprovedPerson: *value = facts.approved_person; return true;
    case SettingValue::kApprovedFirm: *value = facts.approved_firm; return true;
    case SettingValue::kSplashMemory: *value = splash; return true;
    // With the skins installed the row is skipped entirely, not written empty.
    case SettingValue::kWithoutSkinsOnly: *value = row.text; return !facts.skins_installed;
    case SettingValue::kText: *value = row.text; return true;
  }
  // Reached only for a value outside the enumerators, which is then not written.
  return false;
}

}  // namespace

const std::vector<ProductSettingRow>& ProductSettingRows() {
  // Built on first call and kept for the program's life, so the returned reference stays valid.
  static const std::vector<ProductSettingRow> rows = BuildRows();
  return rows;
}

std::vector<IniChange> InstallationSettingsChanges(const ProductSettingsFacts& facts,
                                                   const IniReader& current) {
  std::vector<IniChange> changes;
  for (const ProductSettingRow& row : ProductSettingRows()) {
    std::string value;
    // At an installation the splash value is the row's own text.
    if (row.at_install == AtInstall::kNever || !RowValue(row, facts, row.text, &value)) continue;
    // What admin.ini merged into the file stays.
    if (row.at_install == AtInstall::kKeptWithAdmin && facts.admin_ini_has_content &&
        HasKey(current, row.section, row.key.c_str()))
      continue;
    changes.push_back({row.section, row.key, value});
  }
  return changes;
}

std::vector<IniChange> UpdateSettingsChanges(const ProductSettingsFacts& facts,
                                             const IniReader& current) {
  // The old splash switch becomes the memory test's setting.
  const std::string splash = current.GetString("UserInterface", "ShowSplash", "1");
  std::vector<IniChange> changes;
  for (const ProductSettingRow& row : ProductSettingRows()) {
    std::string value;
    if (row.at_update == AtUpdate::kNever || !RowValue(row, facts, splash, &value)) continue;
    // A key present with an empty value counts as present and is kept.
    if (row.at_update == AtUpdate::kWhenMissing && HasKey(current, row.section, row.key.c_str())) continue;
    changes.push_back({row.section, row.key, value});
  }
  // The removal comes after all writes, so the old key is gone from the written file.
  IniChange show_splash{"UserInterface", "ShowSplash", ""};
  show_splash.remove = true;
  changes.push_back(show_splash);
  return changes;
}

std::vector<IniChange> OemIniChanges(const std::string& oem_id) {
  return {{"Oem", "Vendor", oem_id}};
}

LangId EngineLanguage(const FileBitmap& installed, const ComponentRules& rules,
                      LangId run_language) {
  LangId first = 0;
  for (int c = 0; c < kComponentCount; ++c) {
    const LangId language = kComponentTable[c].language;
    // Components with language 0 are not language modules and are skipped, as are those not
    // installed or not allowed.
    if (language == 0 || !installed.Test(c) || !rules.IsComponentAllowed(c, false, true, true))
      continue;
    // An exact match wins at once: a German run with English and German modules installed gives
    // German; a French run with the same modules gives the one earlier in the table.
    if (language == run_language) return run_language;
    if (first == 0) first = language;
  }
  // With no installed and allowed module the run language is used.
  return first != 0 ? first : run_language;
}

}  // namespace vrq
