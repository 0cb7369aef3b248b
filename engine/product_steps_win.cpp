// The product's installation steps as the run carries them out: each gathers the run's facts
// and hands them to the step's own code (file_types, product_services, product_shortcuts).
#include <windows.h>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "config/os_flags.h"
#include "config/path_variables.h"
#include "engine/component_table.h"
#include "engine/file_types.h"
#include "engine/pre_run_check.h"
#include "engine/product_names.h"
#include "engine/product_services.h"
#include "engine/product_shortcuts.h"
#include "engine/run_process_environment.h"
#include "system/app_paths.h"
#include "system/programs.h"
#include "system/registry_values.h"
#include "system/short_paths.h"
#include "ui/string_table.h"
#include "ui/user_interface.h"

namespace vrq {
namespace {

enum : int {
  kStringAskBootTimeScan = 2204,
  kStringRegistryProgress = 2635,
  kStringServiceProgress = 2637,
  kStringWebSiteShortcut = 22003,
  kStringHelpShortcut = 22005,
  kStringConfiguringMail = 22006,
};

constexpr int kComponentStandardShield = 45;  // rx_pro_res_std

}  // namespace

bool RunProcessEnvironment::SystemFileExists(const char* name) {
  return FileExists(ExpandPath(state_, "%SYS%", name));
}

void RunProcessEnvironment::RemoveEarlierShortcuts() { vrq::RemoveEarlierShortcuts(state_); }

uint32_t RunProcessEnvironment::RegisterFileTypes() {
  progress_.StatusString(kStringRegistryProgress);
  SetupLog& log = state_.log();
  if (!state_.m_strOemBundle.empty())
    SetRegString(log, HKEY_LOCAL_MACHINE, state_.m_strProductKey, "OemBundle",
                 state_.m_strOemBundle, true);
  settings_.SaveRegistry();
  const std::string folder = ExpandPath(state_, "%ROPATH%");
  WriteRegistryValues(log, FileTypeWrites(folder));
  RegisterAppPath("rxhRavix.exe", folder, log);
  WriteRegistryValues(log, EventSourceWrites(folder));
  return 0;
}

uint32_t RunProcessEnvironment::UpdateRegistryValues() {
  progress_.StatusString(kStringRegistryProgress);
  WriteRegistryValues(state_.log(),
                      ProductValueWrites(state_.m_strProductKey, ExpandPath(state_, "%RWPATH%")));
  return 0;
}

uint32_t RunProcessEnvironment::WriteUninstallEntry() {
  UninstallFacts facts;
  facts.language = state_.m_wLanguage;
  facts.program_folder_short = ShortForm(ExpandPath(state_, "%ROPATH%"));
  facts.source_folder_short = ShortForm(ExpandPath(state_, "."));
  facts.setup_library_short = ShortForm(ExpandPath(state_, "%SETUPPATH%", "setiface.dll"));
  facts.display_icon = ExpandPath(state_, "%ROPATH%", "rxhRavix.exe");
  facts.oem_id = state_.m_strOemId;
  WriteRegistryValues(state_.log(), UninstallEntryWrites(facts));
  return 0;
}

uint32_t RunProcessEnvironment::InstallServices(bool installing) {
  progress_.StatusString(kStringServiceProgress);
  ServiceFacts facts;
  facts.os_flags = state_.m_osFlags;
  facts.installing = installing;
  facts.standard_shield = store_.installed_components.Test(kComponentStandardShield);
  facts.admin_ini = !settings_.AdminIni().IsMissingOrEmpty();
  facts.program_folder = ExpandPath(state_, "%ROPATH%");
  facts.service_account = state_.m_strSvcAccount;
  facts.service_password = state_.m_strSvcPassword;
  facts.update_account = state_.m_strUpdSvcAccount;
  facts.update_password = state_.m_strUpdSvcPassword;
  const std::vector<std::string> descriptions = {
      LoadRunString(kStringMainServiceDescription, state_.m_wLanguage),
      LoadRunString(kStringUpdateServiceDescription, state_.m_wLanguage)};
  bool need_restart = false;
  InstallProductServices(state_.log(), facts, descriptions, &need_restart);
  if (need_restart) state_.m_bNeedReboot = true;
  return 0;
}

uint32_t RunProcessEnvironment::CreateShortcuts() {
  ShortcutTexts texts;
  texts.help_name = LoadRunString(kStringHelpShortcut, state_.m_wLanguage);
  texts.web_site_name = LoadRunString(kStringWebSiteShortcut, state_.m_wLanguage);
  return CreateProductShortcuts(state_, texts);
}

uint32_t RunProcessEnvironment::FinishInstallation() {
  SetupLog& log = state_.log();
  const uint32_t os = state_.m_osFlags;
  const bool nt = TestOsFlag(os, kOsNt);
  if (nt)
    CreateStartupEntry(log, HKEY_LOCAL_MACHINE, kProductShortName,
                       ExpandPath(state_, "%ROPATH%", "rxhDisp.exe"), nullptr, false, true);
  if (nt && !TestOsFlag(os, kOsWow64 | kOsWow64OnX64)) {
    // The question is the wizard's: a run without one takes admin.ini's choice alone.
    bool scan = state_.m_bScheduleBoottimeScan;
    if (state_.m_nUiMode == kUiWizard) {
      MessageBoxRequest question;
      question.owner = state_.m_hwndParent;
      question.text = LoadRunString(kStringAskBootTimeScan, state_.m_wLanguage);
      question.caption = LoadRunString(kStringQuestionCaption, state_.m_wLanguage);
      question.style = MB_YESNO | MB_ICONQUESTION;
      scan |= CurrentUserInterface().ShowMessageBox(question) == kIdYes;
    }
    // Quoted: the program folder usually holds blanks.
    if (scan)
      ExecuteProgram(log, "\"" + ExpandPath(state_, "%ROPATH%", "sched.exe") + "\" /A:*", false);
  }
  if (state_.m_nUiMode == kUiWizard && store_.installed_components.Test(kComponentMailScanner)) {
    progress_.StatusString(kStringConfiguringMail);
    // Newer systems configure the mail protection from the product itself.
    if (TestOsFlag(os, kOsWin9x))
      ExecuteProgram(log, "\"" + ExpandPath(state_, "%ROPATH%", "rxhPopWz.exe") + "\"", true);
  }
  return 0;
}

}  // namespace vrq
