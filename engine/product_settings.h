// The product settings file ravix4.ini, which the product's own programs read: the keys an
// installation writes and those an update refreshes, as a table, and the language the product's
// engine runs in. What is written is a list of changes for one whole-file write
// (config/ini_file.h); the files themselves are written by engine/product_settings_files_win.cpp.
#pragma once

#include <string>
#include <vector>

#include "base/file_bitmap.h"
#include "base/languages.h"
#include "config/ini_edits.h"
#include "config/ini_reader.h"
#include "engine/components.h"

namespace vrq {

constexpr const char kProductSettingsFileName[] = "ravix4.ini";
constexpr const char kOemIniName[] = "oem.ini";
// Progress text shown while the file is written: "Ini".
constexpr int kStringProgressIni = 2636;

// The maker's addresses written into the file.
extern const char kSuspiciousFilesAddress[];  // `EmailChestFile_To`
extern const char kProblemReportAddress[];    // `ProblemEmail`

// When a row is written at an installation.
enum class AtInstall {
  kAlways,
  kKeptWithAdmin,  // always, unless admin.ini has content: then only when missing
  kNever,
};
// When a row is written at an update.
enum class AtUpdate { kAlways, kWhenMissing, kNever };

// Where a row's value comes from.
enum class SettingValue {
  kText,              // the row's text
  kEngineLanguage,    // the facts' engine language, in decimal
  kApprovedPerson,
  kApprovedFirm,
  kSplashMemory,      // the row's text; at an update the old `ShowSplash` value
  kWithoutSkinsOnly,  // the row's text, written only when the skins are not installed
};

struct ProductSettingRow {
  const char* section;
  std::string key;
  const char* text;
  SettingValue value;
  AtInstall at_install;
  AtUpdate at_update;
};

// The rows in the order they are written.
const std::vector<ProductSettingRow>& ProductSettingRows();

// What the written values depend on.
struct ProductSettingsFacts {
  LangId engine_language = kLangEnglish;
  std::string approved_person;  // registered owner
  std::string approved_firm;    // registered organisation
  bool skins_installed = false;  // the rx_pro_skins component
  bool admin_ini_has_content = false;
};

// The changes an installation makes, given the file as it is (admin.ini merged into it).
std::vector<IniChange> InstallationSettingsChanges(const ProductSettingsFacts& facts,
                                                   const IniReader& current);
// The changes an update makes: the rows for an update, and the old `ShowSplash` taken out.
std::vector<IniChange> UpdateSettingsChanges(const ProductSettingsFacts& facts,
                                             const IniReader& current);

// "oem.ini": section `Oem`, key `Vendor`.
std::vector<IniChange> OemIniChanges(const std::string& oem_id);

// The language the product's engine runs in: the run language when one of its language modules
// is installed and allowed here, else the language of the first installed and allowed language
// module, else the run language. (Allowed: on this system and edition; the language itself is
// what is being chosen.)
LangId EngineLanguage(const FileBitmap& installed, const ComponentRules& rules, LangId run_language);

}  // namespace vrq
