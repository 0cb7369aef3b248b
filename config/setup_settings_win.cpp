/*
 * Moves the engine's settings between the SGW32P state and their stores: the product registry key,
 * setup.ini, admin.ini and the product ini under %RWPATH%. Reading runs in three steps.
 * ReadMachineDefaults takes the machine facts, LoadSettings takes the registry and setup.ini, and
 * ReadAdminIni applies administrator overrides. ReadCommonSection and ReadGroupsSection are shared
 * by setup.ini and admin.ini section names. Ini writes are gathered into IniChange lists, and Save
 * rewrites each file once per call; a failure is logged per key, and later files are still tried.
 * Registry values are written one by one, keeping the first error.
 */
#include "config/setup_settings.h"

#include <windows.h>

#include <strings.h>

#include "config/debug_log_settings.h"
#include "base/path_join.h"
#include "config/path_variables.h"
#include "config/stored_password.h"
#include "network/proxy_credentials.h"
#include "engine/components.h"
#include "packages/catalogue.h"
#include "system/handles.h"
#include "system/system_information.h"

namespace vrq {
namespace {

// The folder of a service's program, from its ImagePath without quotes; empty when missing.
std::string ServiceProgramFolder(const char* service) {
  RegKey key;
  std::string image;
  if (key.Open(HKEY_LOCAL_MACHINE, std::string("System\\CurrentControlSet\\Services\\") + service) != 0 ||
      key.ReadString("ImagePath", &image) != 0)
    return std::string();
  // Quotes are removed anywhere, not only at the ends: "C:\A B\p.exe" -s becomes C:\A B\p.exe -s,
  // whose folder is C:\A B.
  std::string path;
  for (char c : image)
    if (c != '"') path += c;
  // A path without a backslash gives an empty folder, the same as a missing service.
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The size passed counts the terminating NUL, as REG_SZ data includes it.
LONG SetString(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
}

LONG SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value);
}

}  // namespace

// Each IniFile is built from the current path variables at call time, so a changed path takes
// effect on the next call.
IniFile SetupSettings::SetupIni() const { return IniFile(ExpandPath(state_, "%SETUPPATH%", "setup.ini")); }
IniFile SetupSettings::AdminIni() const { return IniFile(ExpandPath(state_, "%ADMINSRCPATH%", "admin.ini")); }
IniFile SetupSettings::ProductIni() const { return IniFile(ExpandPath(state_, "%RWPATH%", "ravix4.ini")); }

void SetupSettings::ReadMachineDefaults() {
  state_.m_strSvcAccount = CurrentUserDisplayName();
  state_.m_strSvcPassword.clear();
  // The update service starts with the same account and the just-cleared password; ReadAdminIni
  // may replace both.
  state_.m_strUpdSvcAccount = state_.m_strSvcAccount;
  state_.m_strUpdSvcPassword = state_.m_strSvcPassword;

  char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof computer;
  // On failure m_strComputerName keeps its previous value.
  if (GetComputerNameA(computer, &size)) state_.m_strComputerName = computer;

  RegKey version;
  // NT-family systems are read under the Windows NT key, the others under the Windows key.
  const char* version_key = TestOsFlag(state_.m_osFlags, kOsNt)
                                ? "Software\\Microsoft\\Windows NT\\CurrentVersion"
                                : "Software\\Microsoft\\Windows\\CurrentVersion";
  if (version.Open(HKEY_LOCAL_MACHINE, version_key) == 0) {
    // Values that cannot be read leave owner and organisation as they were.
    version.ReadString("RegisteredOwner", &state_.m_strRegisteredOwner);
    version.ReadString("RegisteredOrganization", &state_.m_strRegisteredOrganization);
  }

  // W3proxy is tried first and fwsrv only when that gives no folder; the found flag is simply
  // whether a folder came back.
  state_.m_strIsaServerFolder = ServiceProgramFolder("W3proxy");
  if (state_.m_strIsaServerFolder.empty()) state_.m_strIsaServerFolder = ServiceProgramFolder("fwsrv");
  state_.m_bIsaServerFound = !state_.m_strIsaServerFolder.empty();

  char found[MAX_PATH];
  // Only whether wininet.dll is found on the search path is checked; the library is not loaded.
  state_.m_connection.system_settings_supported =
      SearchPathA(nullptr, "wininet.dll", nullptr, sizeof found, found, nullptr) != 0;
  // Only a mode not yet chosen becomes system settings; an explicit mode stays.
  if (state_.m_connection.mode == kConnectionNotChosen && state_.m_connection.system_settings_supported)
    state_.m_connection.mode = kConnectionSystemSettings;
}

void SetupSettings::LoadSettings() {
  RegKey product;
  // Opens for writing when allowed, else read-only; the copy below needs write access and its
  // result is not checked.
  if (product.Open(HKEY_LOCAL_MACHINE, state_.m_strProductKey, KEY_READ | KEY_WRITE) == 0 ||
      product.Open(HKEY_LOCAL_MACHINE, state_.m_strProductKey, KEY_READ) == 0) {
    std::string old_path, folder, code;
    // The value under the older name is copied to Ravix4ProgramFolder before that name is read, so
    // a key holding only the older value still yields a program folder.
    if (product.ReadString("Ravix4ProgramPath", &old_path) == 0)
      SetString(product.get(), "Ravix4ProgramFolder", old_path);
    // Missing or empty values keep what the state already holds.
    if (product.ReadString("Ravix4ProgramFolder", &folder) == 0 && !folder.empty())
      state_.m_strProgramFolder = folder;
    if (product.ReadString("Product", &code) == 0 && !code.empty()) state_.m_strProductCode = code;
  }

  const IniFile setup = SetupIni();
  // The default is the current value divided by 1000; for example, 64000 in state gives 64 when
  // setup.ini has no Speed.
  state_.m_nDownloadSpeed = setup.GetInt("DownloadSettings", "Speed", state_.m_nDownloadSpeed / 1000);
  state_.m_nWininetTimeout = setup.GetInt("DownloadSettings", "WininetTimeout", state_.m_nWininetTimeout);
  state_.m_strGuid = setup.GetString("Common", "GUID", state_.m_strGuid);
  ReadCommonSection("Common", setup);
  ReadGroupsSection("Groups", setup);

  // Each part with a part.<type> value in [Parts] is established through a catalogue rooted at
  // %SETUPPATH%; parts without one keep their state.
  Catalogue catalogue(store_, state_.log(), ExpandPath(state_, "%SETUPPATH%"));
  for (PartRecord& part : store_.parts) {
    const std::string key = std::string("part.") + PartTypeName(part.type);
    const std::string value = setup.GetString("Parts", key.c_str(), "");
    if (!value.empty()) catalogue.EstablishInstalledPart(part, value);
  }
  // A missing LastCheckTime resets the value to 0.
  state_.m_nLastCheckTime = setup.GetUnsigned("Info", "LastCheckTime", 0);
  ApplyDebugLogSettings(ReadDebugLogSettings(setup), ExpandPath(state_, "%SETUPPATH%"), state_.log());
}

void SetupSettings::Save(const IniFile& file, const std::vector<IniChange>& changes,
                         uint32_t* first_failure) const {
  if (changes.empty()) return;
  const uint32_t rc = file.Write(changes);
  if (rc == 0) return;
  for (const IniChange& change : changes)
    state_.log().Log(lvl::min, cat::ini, "ERROR: Cannot write %s [%s] %s, code:0x%08X",
                     file.path().c_str(), change.section.c_str(), change.key.c_str(), rc);
  // Only the first failure across Saves sharing first_failure is kept; for example, a product ini
  // failing with 5 and then setup.ini with 32 leaves 5.
  if (*first_failure == 0) *first_failure = rc;
}

uint32_t SetupSettings::LoadProductSettings() {
  LoadSettings();
  const IniFile product = ProductIni();
  // The language defaults to the current one when the product ini has no Engine key.
  state_.SetLanguage(static_cast<LangId>(product.GetUnsigned("Languages", "Engine", state_.m_wLanguage)));

  // Settings are made explicit only for an installed product of a different build, and only when
  // admin.ini is missing or empty; otherwise nothing is touched and 0 is returned.
  if (!state_.m_bAlreadyInstalled || !AdminIni().IsMissingOrEmpty() ||
      state_.m_nInstalledVersion == SGW32P::Build())
    return 0;
  uint32_t result = 0;
  ComponentRules rules(state_.m_osFlags, state_.m_wLanguage, store_.unavailable_components);
  // Products installed by builds before 518 get kComponentNetShield selected, when the rules allow
  // it.
  if (state_.m_nInstalledVersion < 518 &&
      rules.IsComponentAllowed(kComponentNetShield, true, true, true))
    rules.SelectComponent(store_.installed_components, kComponentNetShield);
  // Before 519, each listener key is written with its current value, or the fallback when absent,
  // so an existing key is rewritten unchanged.
  if (state_.m_nInstalledVersion < 519 &&
      rules.IsComponentAllowed(kComponentMailScanner, true, true, true)) {
    // Older builds relied on built-in defaults; make them explicit settings.
    const struct { const char* key; const char* fallback; } kListeners[] = {
        {"PopListen", "127.0.0.1:110"}, {"SmtpListen", "127.0.0.1:25"}, {"ImapListen", "127.0.0.1:143"}};
    std::vector<IniChange> changes;
    for (const auto& l : kListeners)
      changes.push_back({"MailScanner", l.key, product.GetString("MailScanner", l.key, l.fallback)});
    Save(product, changes, &result);
  }
  return result;
}

void SetupSettings::ReadAdminIni() {
  const IniFile admin = AdminIni();
  // An uninstall ignores admin.ini entirely, as does a missing file.
  if (state_.m_nOperation == INST_OP_UNINSTALL || !admin.Exists()) return;

  // The Admin keys apply only when DldSrc is kDldSrcSfx; the Common and Groups sections below
  // apply for any source.
  if (state_.DldSrc == kDldSrcSfx) {
    const char* const kAdmin = "Admin";
    // SilentInstallation defaults to 1, so a missing key still means silent;
    // VerySilentInstallation is checked after it and wins.
    if (admin.GetInt(kAdmin, "SilentInstallation", 1) != 0) state_.m_nUiMode = kUiSilent;
    if (admin.GetInt(kAdmin, "VerySilentInstallation", 0) != 0) state_.m_nUiMode = kUiVerySilent;
    // NoReboot defaults to 1, so reboot is allowed only with NoReboot=0; a non-empty Reboot key
    // overrides this.
    state_.m_bRebootAllowed = admin.GetInt(kAdmin, "NoReboot", 1) == 0;
    state_.m_bAskForReboot = admin.GetInt(kAdmin, "AskForReboot", state_.m_bAskForReboot) != 0;
    const std::string reboot = admin.GetString(kAdmin, "Reboot", "");
    // Matched case-insensitively; for example, "ask" allows reboot and asks first.
    if (strcasecmp(reboot.c_str(), "No") == 0) {
      state_.m_bRebootAllowed = false;
    } else if (strcasecmp(reboot.c_str(), "Ask") == 0) {
      state_.m_bRebootAllowed = true;
      state_.m_bAskForReboot = true;
    } else if (!reboot.empty()) {  // "Auto", or a number of seconds that nothing uses
      state_.m_bRebootAllowed = true;
      state_.m_bAskForReboot = false;
    }
    // Path is taken only for a new install, and it is expanded, so it may contain path variables.
    if (!state_.m_bAlreadyInstalled)
      state_.m_strProgramFolder =
          ExpandPath(state_, admin.GetString(kAdmin, "Path", SGW32P::kDefaultProgramFolder));
    state_.m_strSvcAccount = admin.GetString(kAdmin, "SvcAccount", state_.m_strSvcAccount);
    // The sentinel default tells a missing SvcPassword from an empty one: an empty value is still
    // decoded, while a missing one leaves the current password.
    const char kMissing[] = "\x01missing";
    const std::string svc_password = admin.GetString(kAdmin, "SvcPassword", kMissing);
    if (svc_password != kMissing)
      ReadPassword(admin, "SvcPassword", svc_password, false, &state_.m_strSvcPassword);
    // Falls back to the service account just read from admin.ini, not to the machine default.
    state_.m_strUpdSvcAccount = admin.GetString(kAdmin, "UpdSvcAccount", state_.m_strSvcAccount);
    const std::string upd_password = admin.GetString(kAdmin, "UpdSvcPassword", "");
    // Unlike SvcPassword, an empty or undecodable UpdSvcPassword makes the update service use the
    // service password.
    if (upd_password.empty() ||
        !ReadPassword(admin, "UpdSvcPassword", upd_password, false, &state_.m_strUpdSvcPassword))
      state_.m_strUpdSvcPassword = state_.m_strSvcPassword;
    state_.m_bScheduleBoottimeScan =
        admin.GetInt(kAdmin, "ScheduleBoottimeScan", state_.m_bScheduleBoottimeScan) != 0;
    state_.m_bRunPopWiz = admin.GetInt(kAdmin, "RunPopWiz", state_.m_bRunPopWiz) != 0;
    state_.SetLanguage(static_cast<LangId>(admin.GetUnsigned("Languages.ini", "Engine", state_.m_wLanguage)));
  }
  // These two sections mirror setup.ini's Common and Groups and are read by the same code.
  ReadCommonSection("Common.setupini", admin);
  ReadGroupsSection("Groups.setupini", admin);
}

void SetupSettings::ReadCommonSection(const char* section, const IniFile& file) {
  // ServersDefPriorities and FirstMirrorUrl become empty when absent, while most other keys keep
  // their current values.
  state_.m_serverList.priorities = file.GetString(section, "ServersDefPriorities", "");
  state_.m_nLogVerbosity = file.GetInt(section, "LogVerbosity", state_.m_nLogVerbosity);

  ConnectionSettings& net = state_.m_connection;
  // A section without NetAcc sets the mode to -1 and so replaces the mode an earlier section set;
  // a not-chosen mode then becomes system settings when supported.
  net.mode = file.GetInt(section, "NetAcc", -1);
  if (net.mode == kConnectionNotChosen && net.system_settings_supported)
    net.mode = kConnectionSystemSettings;
  net.proxy_host = file.GetString(section, "NetIP", net.proxy_host);
  net.proxy_port = file.GetInt(section, "NetPort", net.proxy_port);

  net.proxy_user = file.GetString(section, "NetUser", net.proxy_user);
  const char kMissing[] = "\x01missing";
  const std::string stored = file.GetString(section, "NetPwd", kMissing);
  // A failed decode keeps the previous proxy password.
  if (stored != kMissing) ReadPassword(file, "NetPwd", stored, true, &net.proxy_password);
  // Runs after user and password are both read; the file and section form the label passed along
  // with the log.
  DropUnsendableProxyCredentials(&net, file.path() + " [" + section + "]", state_.log());

  state_.m_serverList.first_mirror_url = file.GetString(section, "FirstMirrorUrl", "");
}

bool SetupSettings::ReadPassword(const IniFile& file, const char* key, const std::string& stored,
                                 bool may_be_protected, std::string* password) {
  // Only the proxy password is ever written protected; the others are the administrator's.
  std::string decoded;
  const uint32_t rc = may_be_protected ? ReadStoredPassword(stored, &decoded)
                                       : ReadAdministratorPassword(stored, &decoded);
  // The log names the key and the file, never the stored or decoded text.
  if (rc != 0) {
    state_.log().Log(lvl::min, cat::ini, "ERROR: Cannot read the stored password %s of %s, code:0x%08X",
                     key, file.path().c_str(), rc);
    return false;
  }
  *password = std::move(decoded);
  return true;
}

void SetupSettings::ReadGroupsSection(const char* section, const IniFile& file) {
  ComponentRules rules(state_.m_osFlags, state_.m_wLanguage, store_.unavailable_components);
  // Group1, Group2 and so on are read until the first missing or empty key; with Group1, Group2
  // and Group4, Group4 is never read.
  for (int n = 1;; ++n) {
    const std::string key = "Group" + std::to_string(n);
    const std::string group = file.GetString(section, key.c_str(), "");
    if (group.empty()) break;
    const int component = FindComponent(ComponentNameForGroup(group));
    // Group names that map to no component are skipped.
    if (component >= 0) rules.SelectComponent(store_.installed_components, component);
  }
}

uint32_t SetupSettings::MergeAdminIni() {
  const IniFile admin = AdminIni();
  if (admin.IsMissingOrEmpty()) return 0;
  // The suffixes decide which admin.ini sections are merged; on an installed product they end in
  // .upd.
  const std::string upd = state_.m_bAlreadyInstalled ? ".upd" : "";
  const std::string product_suffix = ".ini" + upd;
  const std::string setup_suffix = ".setupini" + upd;
  const IniFile product = ProductIni();
  const IniFile setup = SetupIni();
  uint32_t result = 0;
  std::vector<IniChange> product_changes, setup_changes;

  for (const std::string& name : admin.SectionNames()) {
    std::vector<IniChange>* target = nullptr;
    std::string section;
    // The suffix is searched anywhere in the name, and the section is the text before it; for
    // example, on an installed product "Update.ini.upd" goes to [Update] of the product ini.
    size_t at = name.find(product_suffix);
    if (at != std::string::npos) {
      target = &product_changes;
      section = name.substr(0, at);
    } else if ((at = name.find(setup_suffix)) != std::string::npos &&
               name.substr(0, at) == "Common") {
      target = &setup_changes;
      section = "Common";
    }
    if (!target) continue;
    // Keys are copied as they are; each file is written once, after all sections are gathered.
    for (const auto& [key, value] : admin.SectionEntries(name.c_str()))
      target->push_back({section, key, value});
  }
  // Both saves run even when the first fails, so a product ini failure takes precedence in the
  // result.
  Save(product, product_changes, &result);
  Save(setup, setup_changes, &result);
  return result;
}

uint32_t SetupSettings::WritePackagesList(
    const std::vector<std::pair<std::string, uint32_t>>& packages) {
  const IniFile admin = AdminIni();
  std::vector<IniChange> changes;
  int n = 0;
  auto add = [&](const std::string& file) {
    changes.push_back({"Packages", "Package" + std::to_string(++n), file});
  };
  // Versions are written in lowercase hex; for example, ("core", 0x1A2) gives core-1a2.vpu under
  // Package1.
  for (const auto& [name, version] : packages) add(StringPrintf("%s-%x.vpu", name.c_str(), version));
  // Part packages use the installed name and version, and their numbering continues after the
  // packages.
  for (const PartRecord& part : store_.parts)
    add(StringPrintf("part-%s-%x.vpu", part.installed_name.c_str(),
                     static_cast<unsigned>(part.installed_version)));
  add("prod-rx_pro.vpu");
  add("servers.def");
  // An empty entry, numbered one past the last file, ends the list.
  add("");
  uint32_t result = 0;
  Save(admin, changes, &result);
  return result;
}

uint32_t SetupSettings::SaveSettings() {
  const uint32_t rc = SaveRegistry();
  return rc != 0 ? rc : SaveSetupIni();
}

uint32_t SetupSettings::SaveRegistry() {
  // Product values are skipped for a get-packages run and need the setup or program part wanted;
  // OS values are written only on install. With neither, the key is not opened.
  const bool product_values = state_.m_nOperation != INST_OP_UPDATE_GET_PACKAGES &&
                              (state_.m_partsWanted.Test(kPartBitSetup) ||
                               state_.m_partsWanted.Test(kPartBitProgram));
  const bool os_values = state_.m_nOperation == INST_OP_INSTALL;
  if (!product_values && !os_values) return 0;

  HKEY raw = nullptr;
  // The key is created when missing and opened otherwise; failing here is the only early return.
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, state_.m_strProductKey.c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &raw, nullptr);
  if (rc != ERROR_SUCCESS) {
    state_.log().Log(lvl::min, cat::registry, "ERROR: Cannot open registry key %s, code:0x%08X",
                     state_.m_strProductKey.c_str(), static_cast<unsigned>(rc));
    return static_cast<uint32_t>(rc);
  }
  LONG result = ERROR_SUCCESS;
  // Every value is attempted: each failure is logged, and the first code is kept.
  auto keep = [&](const char* name, LONG value_rc) {
    if (value_rc == ERROR_SUCCESS) return;
    state_.log().Log(lvl::min, cat::registry, "ERROR: Cannot write %s\\%s, code:0x%08X",
                     state_.m_strProductKey.c_str(), name, static_cast<unsigned>(value_rc));
    if (result == ERROR_SUCCESS) result = value_rc;
  };
  auto text = [&](const char* name, const std::string& value) { keep(name, SetString(raw, name, value)); };
  auto number = [&](const char* name, DWORD value) { keep(name, SetDword(raw, name, value)); };
  if (product_values) {
    text("Label", "Nov2004");
    text("Ravix4DataFolder", ExpandPath(state_, "%RWPATH%"));
    text("Ravix4SkinFolder", ExpandPath(state_, "%RWPATH%", "Skin"));
    text("Version", "4.5");
    text("VersionShort", "4.5");
    number("SetupVersion", SGW32P::Build());
    text("Ravix4ProgramFolder", state_.m_strProgramFolder);
    text("Product", SGW32P::kProductCode);
  }
  if (os_values) {
    number("OSPlatform", state_.m_osVersion.platform);
    // Major goes in the high word and minor in the low word; for example, 5.1 gives 5*65536+1 =
    // 327681.
    number("OSVersion", state_.m_osVersion.major * 65536 + state_.m_osVersion.minor);
  }
  RegCloseKey(raw);
  // The success line is logged only when every value was written.
  if (result == ERROR_SUCCESS)
    state_.log().Log(lvl::vrb, cat::registry, "Product values written to %s",
                     state_.m_strProductKey.c_str());
  return static_cast<uint32_t>(result);
}

uint32_t SetupSettings::SaveSetupIni() {
  const IniFile setup = SetupIni();
  uint32_t result = 0;
  std::vector<IniChange> changes;
  auto text = [&](const char* section, const std::string& key, const std::string& value) {
    changes.push_back({section, key, value});
  };
  auto number = [&](const char* section, const std::string& key, long long value) {
    text(section, key, std::to_string(value));
  };

  number("DownloadSettings", "Speed", state_.m_nDownloadSpeed);

  int n = 0;
  for (int c = 0; c < kComponentCount; ++c)
    if (store_.installed_components.Test(c))
      text("Groups", "Group" + std::to_string(++n), kComponentTable[c].name);
  // A final empty GroupN ends the list for ReadGroupsSection, which stops at the first empty key,
  // so higher entries left from an older list are not read.
  text("Groups", "Group" + std::to_string(++n), "");

  for (const PartRecord& part : store_.parts) {
    const std::string key = std::string("part.") + PartTypeName(part.type);
    const std::string installed = part.InstalledSetting();
    // An empty installed or latest setting is left out, so the value already in setup.ini stays;
    // the log tells a catalogue that named no latest version from an invalid one.
    if (!installed.empty())
      text("Parts", key, installed);
    else
      state_.log().Log(lvl::min, cat::package, "Skipping write of invalid part ver '%s'!",
                       PartTypeName(part.type));
    const std::string latest = part.LatestSetting();
    if (!latest.empty())
      text("PartsLatest", key, latest);
    else if (part.latest_name.empty() && part.latest_version < 0)
      state_.log().Log(lvl::min, cat::package, "No latest version of part '%s' to write: the catalogue names none",
                       PartTypeName(part.type));
    else
      state_.log().Log(lvl::min, cat::package, "Skipping write of invalid latest part ver '%s'!",
                       PartTypeName(part.type));
    // The latest time is written for every part, even when its versions were skipped.
    number("PartsLatestTimes", key, part.latest_time);
  }

  const ConnectionSettings& net = state_.m_connection;
  number("Common", "NetAcc", net.mode);
  text("Common", "NetIP", net.proxy_host);
  number("Common", "NetPort", net.proxy_port);
  text("Common", "NetUser", net.proxy_user);
  // The last error is cleared first, so a ProtectPassword failure that sets no error is reported
  // as ERROR_ENCRYPTION_FAILED.
  SetLastError(0);
  const std::string stored = ProtectPassword(net.proxy_password);
  if (!net.proxy_password.empty() && stored.empty()) {
    // Neither the clear text nor an empty value: the password stored before stays.
    const DWORD error = GetLastError();
    const uint32_t rc = error ? error : ERROR_ENCRYPTION_FAILED;
    state_.log().Log(lvl::min, cat::ini,
                     "ERROR: Cannot protect the proxy password, code:0x%08X; the stored one stays", rc);
    if (result == 0) result = rc;
  } else {
    text("Common", "NetPwd", stored);
  }

  number("Info", "LastCheckTime", state_.m_nLastCheckTime);
  text("Common", "GUID", state_.m_strGuid);
  // All of it in one replacement: a run stopped while saving leaves the old file or the new one.
  Save(setup, changes, &result);
  return result;
}

}  // namespace vrq
