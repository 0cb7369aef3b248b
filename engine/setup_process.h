// The setup process: the object that carries out the run's operation. A chain of four classes,
// each adding or replacing virtual operations: this platform-neutral core knows the order of the
// phases and the dispatch of Do; the Windows, product and edition layers follow.
#pragma once

#include <cstdint>

#include "engine/process_environment.h"
#include "engine/run_state.h"

namespace vrq {

// The code of a step this build does not carry yet (ERROR_CALL_NOT_IMPLEMENTED).
constexpr uint32_t kStepNotAvailable = 120;

class SetupProcess {
 public:
  SetupProcess(SGW32P& state, ProcessEnvironment& env) : state_(state), env_(env) {}
  virtual ~SetupProcess() = default;
  SetupProcess(const SetupProcess&) = delete;
  SetupProcess& operator=(const SetupProcess&) = delete;

  // The slots, in their order. The phase operations take 0 on the first call; InstallPrepare
  // also the wizard page to return to.
  virtual uint32_t InstallPrepare(int page) = 0;
  virtual uint32_t UninstallPrepare(int) = 0;
  virtual uint32_t InstallFiles(int) = 0;
  virtual uint32_t UninstallFiles(int) = 0;
  virtual uint32_t InstallFinish(int) = 0;
  virtual uint32_t UninstallFinish(int) = 0;
  virtual uint32_t InstallClose(int) = 0;
  virtual uint32_t UninstallClose(int) = 0;
  virtual uint32_t InstallCleanup(int) = 0;
  virtual uint32_t UninstallCleanup(int) = 0;
  virtual uint32_t UpdateInstallPackages() = 0;
  virtual uint32_t InstallPackageContents() = 0;
  virtual uint32_t InstallSequence();
  virtual uint32_t UninstallSequence();
  virtual uint32_t Do(int operation);
  virtual uint32_t LockInstance() = 0;
  virtual void UnlockInstance() = 0;
  virtual uint32_t PreRunCheck() = 0;
  virtual void PlanPackages(const FileBitmap& parts, const FileBitmap& components);
  virtual uint64_t BytesToFetch(int flags);
  virtual uint32_t MergeAdminIni() { return 0; }
  virtual uint32_t WriteProductSettings() { return 0; }
  virtual uint32_t UninstallProductSettings() { return 0; }
  virtual uint32_t UpdateProductSettings() { return 0; }
  virtual uint32_t RegisterFileTypes() { return 0; }
  virtual uint32_t RemoveProductRegistry() { return 0; }
  virtual uint32_t UpdateRegistryValues() { return 0; }
  virtual uint32_t InstallServices() { return 0; }
  virtual uint32_t UninstallServices() { return 0; }
  virtual uint32_t ReinstallServices() { return 0; }
  virtual uint32_t RegisterFiles() { return 0; }
  virtual uint32_t UnregisterFiles() { return 0; }
  virtual uint32_t WriteUninstallInfo() { return 0; }

  // The catalogue refresh across servers; in the wizard the proxy page comes back when every
  // server failed with a network error.
  uint32_t GetUpdateInfoWithRetry();
  // The maintenance page loop of an installed product; false: the run ends without operation.
  bool MaintenanceSelection();
  // Shows the proxy page and gives its answer. What the page leaves in the connection settings
  // is kept only when the transport can send it: a user name it cannot send is refused with a
  // message box and a log line, and the credentials are not used.
  int ShowProxyPage(int argument);

  bool report_errors() const { return report_errors_; }

 protected:
  // Logs that this build lacks `step` and gives kStepNotAvailable.
  uint32_t NotAvailable(const char* step);
  bool PartRequested(int part) const { return env_.store().requested_parts().Test(part); }

  SGW32P& state_;
  ProcessEnvironment& env_;
  // Cleared once a finish page or an error report has shown the outcome.
  bool report_errors_ = true;
};

}  // namespace vrq
