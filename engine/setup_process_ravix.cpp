#include "engine/setup_process_ravix.h"

#include "config/path_variables.h"
#include "engine/component_table.h"
#include "engine/pre_run_check.h"
#include "network/error_codes.h"
#include "packages/package_plan.h"
#include "update/updater.h"

namespace vrq {
namespace {

// Builds up to this one kept the mail scanner that the resident components now replace.
constexpr int kLastBuildWithOldMailScanner = 501;

constexpr const char* kOldSystemCoreFiles[] = {"vrqCmnB.dll", "vrqCmnOS.dll", "vrqCmnS.dll",
                                               "vrqEngin.dll", "vrqScan.dll"};

}  // namespace

uint32_t SetupProcessWin32Ravix::Do(int operation) {
  state_.log().Log(lvl::dbg, cat::general, "Entered SetupProcessWin32Ravix::Do( %s )",
                   OperationName(operation));
  uint32_t result;
  switch (operation) {
    case INST_OP_UPDATE:
      result = Update();
      break;
    case INST_OP_CHANGE:
      result = Change();
      break;
    case INST_OP_UPDATE_INSTALL_PACKAGES:
      result = InstallPackages();
      break;
    default:
      result = SetupProcessWin32::Do(operation);
  }
  // Only a failure uses up the one report: the fetch that an update begins with passes through
  // here too, and its success must leave the report to the installation that follows.
  if (state_.m_nUiMode != kUiWizard && report_errors_ && IsReportedError(result)) {
    env_.ReportError(result, false);
    report_errors_ = false;
  }
  return result;
}

uint32_t SetupProcessWin32Ravix::Update() {
  env_.ProgressStart();
  uint32_t result = Do(INST_OP_UPDATE_GET_PACKAGES);
  env_.ProgressEnd(false);
  if (result == kSetupNewSetupAvailable) {
    report_errors_ = false;
    return result;
  }
  if (result != 0) {
    if (ShowFinishPage(kStringUpdateFailed)) report_errors_ = false;
  } else if (!state_.m_bSomethingDone) {
    if (ShowFinishPage(kStringAlreadyUpToDate)) report_errors_ = false;
  } else {
    result = Do(INST_OP_UPDATE_INSTALL_PACKAGES);
  }
  return result;
}

uint32_t SetupProcessWin32Ravix::Change() {
  env_.ProgressStart();
  const uint32_t result = env_.GetUpdateInfo(false, true);
  env_.ProgressEnd(false);
  if (result != 0) {
    if (ShowFinishPage(0)) report_errors_ = false;
    return result;
  }
  switch (env_.ShowPage(ProcessPage::kComponentChange, 0)) {
    case kPageNext:
      return BytesToFetch(kFetchPackages) != 0 ? Do(INST_OP_UPDATE)
                                               : Do(INST_OP_UPDATE_INSTALL_PACKAGES);
    case kPageNotAvailable:
      return NotAvailable("The component-change page");
    default:
      return kCancelledByUser;
  }
}

uint32_t SetupProcessWin32Ravix::InstallPackages() {
  state_.log().Log(lvl::vrb, cat::general, "Entering:UpdateInstallPackages");
  env_.ProgressStart();
  env_.ProgressTitle(kStringInstallationProgress);
  FileBitmap& requested = env_.store().requested_parts();
  if (requested.CountSet() == 0) requested.SetAll();
  uint32_t result = env_.GetUpdateInfo(false, false);
  if (result == 0 && env_.ArePartsInstallable() && !env_.store().forbidden) {
    result = UpdateInstallPackages();
    env_.ProgressEnd(false);
    if (ShowFinishPage(IsReportedError(result) ? kStringUpdateFailed : kStringUpdateSucceeded))
      report_errors_ = false;
    return result;
  }
  if (result == 0) result = kSetupPackageBroken;
  state_.log().Log(lvl::min, cat::package, "Error processing packages. 0x%08X", result);
  env_.MessageBox("Error processing packages.\nPlease use full update.", "Error", 0x10);
  env_.ProgressEnd(false);
  return result;
}

uint32_t SetupProcessWin32Ravix::InstallPrepare(int page) {
  if (page == 0) {
    const int answer = env_.ShowPage(ProcessPage::kLanguage, state_.m_wLanguage);
    if (answer == kPageNotAvailable) return NotAvailable("The language page");
    if (answer == kPageCancel) return kCancelledByUser;
  }
  const uint32_t result = SetupProcessWin32::InstallPrepare(page);
  if (IsReportedError(result)) return result;
  env_.store().requested_parts().SetAll();
  return GetUpdateInfoWithRetry();
}

uint32_t SetupProcessWin32Ravix::InstallFiles(int) {
  // The system accessibility library goes only where the system lacks one.
  FileBitmap& components = env_.store().installed_components;
  if (env_.SystemFileExists("OleAcc.dll"))
    components.Clear(kComponentSysx);
  else
    components.Set(kComponentSysx);
  env_.RemoveEarlierShortcuts();
  uint32_t result = SetupProcessWin32::InstallFiles(0);
  if (result == 0) result = InstallPackageContents();
  if (result == 0) {
    // As after an update: settings the administrator gave that did not reach their files fail
    // the run, once the program is complete.
    const uint32_t merged = MergeAdminIni();
    RegisterFileTypes();
    WriteProductSettings();
    InstallServices();
    InstallResidentComponents();
    result = CreateShortcuts();
    WriteUninstallInfo();
    if (result == 0) result = merged;
  }
  return result;
}

uint32_t SetupProcessWin32Ravix::UninstallFiles(int) { return NotAvailable("The product removal"); }

uint32_t SetupProcessWin32Ravix::InstallPackageContents() {
  const uint32_t result =
      ApplyParts(env_.store().requested_parts(), env_.Appliers(), ProgressCallback());
  if (result == 0 && PartRequested(kPartBitProgram)) RegisterFiles();
  return result;
}

uint32_t SetupProcessWin32Ravix::UpdateInstallPackages() {
  if (PartRequested(kPartBitProgram)) {
    if (state_.m_nInstalledVersion <= kLastBuildWithOldMailScanner &&
        TestOsFlag(state_.m_osFlags, kOsNt))
      NotAvailable("RemoveMailScanner");
    RemoveResidentComponents(false);
    UnregisterFiles();
  }
  RemoveOldCoreFiles();
  uint32_t result = InstallPackageContents();
  if (result == 0 && PartRequested(kPartBitProgram)) {
    // Settings the administrator gave that did not reach their files fail the run, once the
    // program is complete.
    const uint32_t merged = MergeAdminIni();
    UpdateRegistryValues();
    UpdateProductSettings();
    ReinstallServices();
    result = InstallResidentComponents();
    WriteUninstallInfo();
    if (result == 0) result = merged;
  }
  return result;
}

uint32_t SetupProcessWin32Ravix::RemoveOldCoreFiles() {
  for (const char* name : kOldSystemCoreFiles) env_.RemoveFile(ExpandPath(state_, "%SYS%", name));
  env_.RemoveFile(ExpandPath(state_, state_.m_strProgramFolder, "vrqBoot.exe"));
  return 0;
}

uint32_t SetupProcessWin32Ravix::PreRunCheck() {
  return ProductPreRunCheck(state_, env_, env_.PreRunMachine());
}

uint32_t SetupProcessWin32Ravix::WriteProductSettings() { return env_.WriteProductSettings(); }
uint32_t SetupProcessWin32Ravix::UpdateProductSettings() { return env_.UpdateProductSettings(); }
uint32_t SetupProcessWin32Ravix::RegisterFileTypes() { return env_.RegisterFileTypes(); }
uint32_t SetupProcessWin32Ravix::RemoveProductRegistry() { return NotAvailable("RemoveProductRegistry"); }
uint32_t SetupProcessWin32Ravix::UpdateRegistryValues() { return env_.UpdateRegistryValues(); }
uint32_t SetupProcessWin32Ravix::InstallServices() {
  return env_.InstallServices(state_.m_nOperation == INST_OP_INSTALL);
}
uint32_t SetupProcessWin32Ravix::UninstallServices() { return NotAvailable("UninstallServices"); }

}  // namespace vrq
