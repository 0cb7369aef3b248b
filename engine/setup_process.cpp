#include "engine/setup_process.h"

#include "network/error_codes.h"
#include "network/proxy_credentials.h"
#include "packages/package_plan.h"

namespace vrq {

uint32_t SetupProcess::NotAvailable(const char* step) {
  state_.log().Log(lvl::min, cat::general, "%s is not available in this build", step);
  return kStepNotAvailable;
}

void SetupProcess::PlanPackages(const FileBitmap& parts, const FileBitmap& components) {
  env_.PlanPackages(parts, components);
}

uint64_t SetupProcess::BytesToFetch(int flags) { return env_.BytesToFetch(flags); }

uint32_t SetupProcess::Do(int operation) {
  state_.log().Log(lvl::dbg, cat::general, "Entered SetupProcess::Do( %s )",
                   OperationName(operation));
  switch (operation) {
    case INST_OP_INSTALL:
      return InstallSequence();
    case INST_OP_UNINSTALL:
      return UninstallSequence();
    case INST_OP_REPAIR:
      return InstallFiles(0);  // no pages, no finish page
    case INST_OP_UPDATE_GET_PACKAGES: {
      const uint32_t result = env_.RunUpdate();
      if (result == 0 && BytesToFetch(kFetchProgramFiles) != 0) state_.m_bSomethingDone = true;
      return result;
    }
    case INST_OP_UPDATE_INSTALL_PACKAGES:
      return UpdateInstallPackages();
    case INST_OP_CHECK_UPDATE:
      return env_.CheckForUpdate();
    default:
      return kSetupNeedsInstalledProduct;
  }
}

uint32_t SetupProcess::InstallSequence() {
  uint32_t result = InstallPrepare(0);
  if (!IsReportedError(result)) {
    result = InstallFiles(0);
    state_.m_dwResult = result;
  }
  if (!IsReportedError(result)) {
    result = InstallFinish(0);
    state_.m_dwResult = result;
  }
  InstallClose(0);
  InstallCleanup(0);
  return result;
}

uint32_t SetupProcess::UninstallSequence() {
  uint32_t result = UninstallPrepare(0);
  if (!IsReportedError(result)) {
    result = UninstallFiles(0);
    state_.m_bSomethingDone = true;
    state_.m_dwResult = result;
  }
  if (!IsReportedError(result)) result = UninstallFinish(0);
  UninstallClose(0);
  UninstallCleanup(0);
  return result;
}

uint32_t SetupProcess::GetUpdateInfoWithRetry() {
  if (state_.DldSrc != kDldSrcInet) return env_.GetUpdateInfo(false, true);
  uint32_t result = 0;
  for (;;) {
    if (env_.ConnectionMode() == kConnectionNotChosen) {
      const int answer = ShowProxyPage(1);
      if (answer == kPageCancel) return kCancelledByUser;
      if (answer == kPageNotAvailable) return NotAvailable("The proxy page");
    }
    for (;;) {
      result = env_.GetUpdateInfo(true, true);
      if (!IsNetworkError(result)) return result;
      env_.InvalidateCurrentServer();
      if (!env_.SelectAnyServer(true)) break;
    }
    // No server is left: the proxy settings are asked for again on the next round.
    env_.SetConnectionMode(kConnectionNotChosen);
    env_.ReloadServers();
    if (!env_.SelectAnyServer(true) || state_.m_nUiMode != kUiWizard) return result;
  }
}

int SetupProcess::ShowProxyPage(int argument) {
  const int answer = env_.ShowPage(ProcessPage::kProxy, argument);
  if (answer == kPageNext &&
      DropUnsendableProxyCredentials(&state_.m_connection, "the proxy page", state_.log()))
    env_.MessageBox(
        "The proxy user name cannot contain a colon (\":\"): the proxy could not tell it from "
        "the password.\nThe proxy user name and password are not used.",
        "Ravix! Antivirus", 0);
  return answer;
}

bool SetupProcess::MaintenanceSelection() {
  state_.m_nWizardTitleString = 0;
  state_.m_strRunTitle = "Ravix! Antivirus";
  for (;;) {
    if (state_.DldSrc == kDldSrcSfx) {
      FileBitmap missing = env_.store().unavailable_components;
      bool lacking = false;
      for (size_t c = 0; c < missing.size(); ++c)
        lacking |= missing.Test(c) && env_.store().installed_components.Test(c);
      if (lacking) {
        env_.MessageBox(
            "This setup does not contain all the needed components.\nUninstall the current "
            "version and run the setup again, please.",
            "Ravix! Antivirus", 0);
        break;
      }
    }
    const int answer = state_.m_nUiMode == kUiWizard
                           ? env_.ShowPage(ProcessPage::kMaintenance, 0)
                           : kPageNext;
    if (answer == kPageNext) return true;
    if (answer == kPageNotAvailable) {
      state_.m_dwResult = NotAvailable("The maintenance page");
      break;
    }
    if (answer == kPageProxySettings) {
      const bool confirm = state_.m_bConfirmQuit;
      state_.m_bConfirmQuit = false;
      ShowProxyPage(0);
      state_.m_bConfirmQuit = confirm;
      continue;
    }
    if (answer == kPageCheckForUpdates) {
      const uint32_t result = env_.CheckForUpdate();
      if (result != 0) env_.ReportError(result, false);
      continue;
    }
    break;
  }
  state_.SetOperation(INST_OP_UNKNOWN);
  return false;
}

}  // namespace vrq
