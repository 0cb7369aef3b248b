/*
 * Builds the lists of values the product writes, without touching the registry: its skin file
 * types, its event log source, the values under the product key and its uninstall entry. Each
 * function returns RegText and RegNumber entries made from the folders or facts it is given and
 * the product's name and version constants, for the caller to apply.
 */
#include "engine/file_types.h"

#include "base/path_join.h"
#include "engine/maker_web_addresses.h"
#include "engine/product_names.h"

namespace vrq {
namespace {

// Short names for the two roots every write here uses.
constexpr RegistryRoot kHkcr = RegistryRoot::kClassesRoot;
constexpr RegistryRoot kHklm = RegistryRoot::kLocalMachine;

struct SkinType {
  const char* extension;
  const char* type;
  const char* content_type;
  const char* description;
};

// Each entry yields eight writes in FileTypeWrites: the extension's type and content type, the
// description, two flag values, and the shell, open and command keys.
constexpr SkinType kSkinTypes[] = {
    {".vrqs", "vrqsfile", "application/ravix-vrqs", "Ravix! Skin"},
    {".vrqcs", "vrqcsfile", "application/ravix-vrqcs", "Ravix! Compressed Skin"},
};

constexpr uint32_t kEditFlags = 0x10000;
constexpr uint32_t kBrowserFlags = 8;
// Written as the event source's CategoryCount.
constexpr uint32_t kEventCategoryCount = 7;

// The digits of a version's part (not strtoul: the C library of Windows 95 and NT 4 lacks it).
uint32_t DecimalNumber(const std::string& digits) {
  // Non-digits are skipped rather than ending the number, so "4a2" gives 42 and an empty string
  // gives 0.
  uint32_t number = 0;
  for (char c : digits)
    if (c >= '0' && c <= '9') number = number * 10 + static_cast<uint32_t>(c - '0');
  return number;
}

}  // namespace

const char kEventSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Antivirus\\Ravix!";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ravix!";

std::vector<RegistryWrite> FileTypeWrites(const std::string& program_folder) {
  // The program is quoted, and so is the file it is given: either may hold blanks.
  const std::string command = "\"" + JoinPath(program_folder, "rxhSimpl.exe") + "\" \"%1\"";
  // The ".csk" type gets only its type name and content type, with no open command.
  std::vector<RegistryWrite> writes = {
      RegText(kHkcr, ".csk", "", "cskfile"),
      RegText(kHkcr, ".csk", "Content Type", "application/copernic-csk"),
  };
  for (const SkinType& t : kSkinTypes) {
    const std::string type = t.type;
    writes.push_back(RegText(kHkcr, t.extension, "", type));
    writes.push_back(RegText(kHkcr, t.extension, "Content Type", t.content_type));
    writes.push_back(RegText(kHkcr, type, "", t.description));
    writes.push_back(RegNumber(kHkcr, type, "EditFlags", kEditFlags));
    writes.push_back(RegNumber(kHkcr, type, "BrowserFlags", kBrowserFlags));
    // The shell and open keys are written with empty defaults ahead of the command key.
    writes.push_back(RegText(kHkcr, type + "\\shell", "", ""));
    writes.push_back(RegText(kHkcr, type + "\\shell\\open", "", ""));
    writes.push_back(RegText(kHkcr, type + "\\shell\\open\\command", "", command));
  }
  return writes;
}

std::vector<RegistryWrite> EventSourceWrites(const std::string& program_folder) {
  // One library serves as both the category and the event message file.
  const std::string messages = JoinPath(program_folder, "vrqRes.dll");
  return {RegText(kHklm, kEventSourceKey, "CategoryMessageFile", messages),
          RegText(kHklm, kEventSourceKey, "EventMessageFile", messages),
          RegNumber(kHklm, kEventSourceKey, "CategoryCount", kEventCategoryCount)};
}

std::vector<RegistryWrite> ProductValueWrites(const std::string& product_key,
                                              const std::string& data_folder) {
  // Version and VersionShort get the same full version text; the skin folder is the data folder's
  // "Skin" subfolder.
  return {RegText(kHklm, product_key, "Label", "Nov2004"),
          RegText(kHklm, product_key, "Ravix4DataFolder", data_folder),
          RegText(kHklm, product_key, "Ravix4SkinFolder", JoinPath(data_folder, "Skin")),
          RegText(kHklm, product_key, "Version", kProductVersionText),
          RegText(kHklm, product_key, "VersionShort", kProductVersionText)};
}

std::vector<RegistryWrite> UninstallEntryWrites(const UninstallFacts& facts) {
  const std::string version = kProductVersionText;
  const size_t point = version.find('.');
  const uint32_t major = DecimalNumber(version.substr(0, point));
  // Major and minor are the digits on either side of the first point: for a version text "4.12",
  // point is 1, giving 4 and 12.
  const uint32_t minor = DecimalNumber(version.substr(point + 1));
  const std::string web = MakerSupportAddress(facts.language);
  // The library path is not quoted, which the short form allows since 8.3 names hold no blanks.
  // With an OEM id "X" the line ends in ",RunSetup X".
  std::string uninstall = "rundll32 " + facts.setup_library_short + ",RunSetup";
  if (!facts.oem_id.empty()) uninstall += " " + facts.oem_id;
  // The help, information and update links all carry the same support address for the language.
  return {RegText(kHklm, kUninstallKey, "DisplayName", kProductTitle),
          RegText(kHklm, kUninstallKey, "DisplayVersion", version),
          RegText(kHklm, kUninstallKey, "HelpLink", web),
          RegText(kHklm, kUninstallKey, "UrlInfoAbout", web),
          RegText(kHklm, kUninstallKey, "UrlUpdateInfo", web),
          RegText(kHklm, kUninstallKey, "HelpTelephone", ""),
          RegText(kHklm, kUninstallKey, "InstallLocation", facts.program_folder_short),
          RegText(kHklm, kUninstallKey, "InstallSource", facts.source_folder_short),
          RegText(kHklm, kUninstallKey, "Publisher", kProductPublisher),
          RegNumber(kHklm, kUninstallKey, "VersionMajor", major),
          RegNumber(kHklm, kUninstallKey, "VersionMinor", minor),
          RegText(kHklm, kUninstallKey, "DisplayIcon", facts.display_icon),
          RegText(kHklm, kUninstallKey, "UninstallString", uninstall)};
}

}  // namespace vrq
