#include "engine/product_settings_files_win.h"

#include "config/ini_file.h"
#include "config/path_variables.h"
#include "engine/product_settings.h"

namespace vrq {
namespace {

// The run does not depend on these files; a write that fails is only logged.
void Write(SGW32P& state, const IniFile& file, const std::vector<IniChange>& changes) {
  if (changes.empty()) return;
  if (const uint32_t rc = file.Write(changes))
    state.log().Log(lvl::min, cat::ini, "ERROR: Cannot write %s, code:0x%08X", file.path().c_str(),
                    rc);
}

ProductSettingsFacts Facts(const SGW32P& state, const PackageStore& store, LangId engine_language) {
  ProductSettingsFacts facts;
  facts.engine_language = engine_language;
  facts.approved_person = state.m_strRegisteredOwner;
  facts.approved_firm = state.m_strRegisteredOrganization;
  const int skins = FindComponent("rx_pro_skins");
  facts.skins_installed = skins >= 0 && store.installed_components.Test(skins);
  facts.admin_ini_has_content =
      !IniFile(ExpandPath(state, "%ADMINSRCPATH%", "admin.ini")).IsMissingOrEmpty();
  return facts;
}

IniFile ProductIni(const SGW32P& state) {
  return IniFile(ExpandPath(state, "%RWPATH%", kProductSettingsFileName));
}

}  // namespace

uint32_t WriteProductSettingsFiles(SGW32P& state, const PackageStore& store,
                                   ProgressDisplay& progress) {
  if (!state.m_strOemId.empty())
    Write(state, IniFile(ExpandPath(state, state.m_strProgramFolder, kOemIniName)),
          OemIniChanges(state.m_strOemId));
  progress.StatusString(kStringProgressIni);
  const ComponentRules rules(state.m_osFlags, state.m_wLanguage, store.unavailable_components);
  const IniFile product = ProductIni(state);
  Write(state, product,
        InstallationSettingsChanges(
            Facts(state, store, EngineLanguage(store.installed_components, rules, state.m_wLanguage)),
            product));
  return 0;
}

uint32_t UpdateProductSettingsFiles(SGW32P& state, const PackageStore& store,
                                    ProgressDisplay& progress) {
  progress.StatusString(kStringProgressIni);
  const IniFile product = ProductIni(state);
  Write(state, product, UpdateSettingsChanges(Facts(state, store, state.m_wLanguage), product));
  return 0;
}

}  // namespace vrq
