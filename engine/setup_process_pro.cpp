#include "engine/setup_process_pro.h"

#include "engine/pre_run_check.h"
#include "network/error_codes.h"

namespace vrq {
namespace {

// The destination page, where Back on the configuration page returns to.
constexpr int kDestinationPage = 252;

}  // namespace

uint32_t SetupProcessPro::Do(int operation) {
  state_.log().Log(lvl::dbg, cat::general, "Entered SetupProcessPro::Do( %s )",
                   OperationName(operation));
  return SetupProcessWin32Ravix::Do(operation);
}

uint32_t SetupProcessPro::InstallPrepare(int page) {
  uint32_t result = SetupProcessWin32Ravix::InstallPrepare(page);
  if (IsReportedError(result)) return result;
  for (bool configure = true; configure;) {
    const int answer = env_.ShowPage(ProcessPage::kConfiguration, 0);
    if (answer == kPageNotAvailable) return NotAvailable("The configuration page");
    if (answer == kPageBack) {
      result = SetupProcessWin32Ravix::InstallPrepare(kDestinationPage);
      if (IsReportedError(result)) break;
      continue;
    }
    if (answer != kPageNext) break;
    const int information = env_.ShowPage(ProcessPage::kInformation, 0);
    if (information == kPageNotAvailable) return NotAvailable("The information page");
    if (information == kPageNext) return result;
    configure = information == kPageBack;
  }
  // The user left the wizard: no success to show.
  if (result == 0) result = kCancelledByUser;
  return result;
}

// The start-up entry, the boot-time scan and the mail protection wizard.
uint32_t SetupProcessPro::InstallFinish(int) { return env_.FinishInstallation(); }

// The product's checks first (SetupProcessWin32Ravix::PreRunCheck), then the edition's.
uint32_t SetupProcessPro::PreRunCheck() {
  if (const uint32_t result = SetupProcessWin32Ravix::PreRunCheck()) return result;
  return EditionPreRunCheck(state_, env_, env_.PreRunMachine());
}

// Shortcuts and resident components report their failures in the log and give 0 whatever
// happened, so that the installation's result is the package store's: a build without the
// resident components logs that and goes on.
uint32_t SetupProcessPro::CreateShortcuts() { return env_.CreateShortcuts(); }

uint32_t SetupProcessPro::InstallResidentComponents() {
  NotAvailable("InstallResidentComponents");
  return 0;
}

uint32_t SetupProcessPro::RemoveResidentComponents(bool) {
  NotAvailable("RemoveResidentComponents");
  return 0;
}

}  // namespace vrq
