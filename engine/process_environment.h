// What the setup process chain asks of the rest of the run: the update's steps, the server list
// and transport, the few system actions of its own steps, error reports and the wizard's pages.
// The run supplies the real one (engine/run_process_environment_win.cpp); tests script one, so
// that the chain's dispatch is the same code everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "base/file_bitmap.h"
#include "packages/package_store.h"
#include "update/apply_parts.h"

namespace vrq {

class PreRunSystem;  // engine/pre_run_check.h

// Pages and dialogs of the wizard the chain shows.
enum class ProcessPage {
  kLanguage,         // argument: the run language
  kInstallPages,     // welcome to destination; argument: the page to start at, 0 for the first
  kConfiguration,
  kInformation,
  kComponentChange,
  kMaintenance,
  kProxy,            // argument: 1 when leaving asks for confirmation
  kFinish,           // argument: the message string, 0 for none
};

// Page answers, as the wizard's buttons give them.
enum : int {
  kPageNotAvailable = -1,  // this build has no such page
  kPageCancel = 2,
  kPageBack = 5051,
  kPageNext = 5052,
  kPageProxySettings = 5098,
  kPageCheckForUpdates = 5099,
};

class ProcessEnvironment {
 public:
  virtual ~ProcessEnvironment() = default;

  // The update (update/updater.h) and the plan over the run's package store.
  virtual PackageStore& store() = 0;
  virtual uint32_t RunUpdate() = 0;
  virtual uint32_t CheckForUpdate() = 0;
  virtual uint32_t GetUpdateInfo(bool fetch, bool settle) = 0;
  virtual void PlanPackages(const FileBitmap& parts, const FileBitmap& components) = 0;
  virtual uint64_t BytesToFetch(int flags) = 0;
  virtual bool ArePartsInstallable() = 0;
  // How each fetched part is put in place.
  virtual PartAppliers Appliers() = 0;
  // The installed path of program file row `file`; 0 or an error.
  virtual uint32_t InstalledPath(int file, std::string* path) = 0;

  // The progress display.
  virtual void ProgressStart() = 0;
  virtual void ProgressEnd(bool forced) = 0;
  virtual void ProgressTitle(int string_id) = 0;

  // The transport's connection mode (-1: not chosen yet) and the server list.
  virtual int ConnectionMode() = 0;
  virtual void SetConnectionMode(int mode) = 0;
  virtual void InvalidateCurrentServer() = 0;
  virtual bool SelectAnyServer(bool ignore_maintenance) = 0;
  virtual void ReloadServers() = 0;

  // admin.ini's settings merged into the product's (config/setup_settings.h): 0 or the first
  // failure's Windows error code.
  virtual uint32_t MergeAdminIni() = 0;

  // System actions.
  virtual uint32_t LockInstance() = 0;
  virtual void UnlockInstance() = 0;
  virtual bool IsPendingRename(const std::string& path) = 0;
  virtual uint32_t RegisterComServer(const std::string& path, const std::string& run_once_name) = 0;
  virtual uint32_t IncrementSharedCount(const std::string& path) = 0;
  // Clears attributes; a file in use is deleted at the next restart.
  virtual void RemoveFile(const std::string& path) = 0;

  // The product's own steps on the system. Each logs its own failures and goes on; their
  // results are 0 unless said otherwise.
  virtual bool SystemFileExists(const char* name) = 0;  // in "%SYS%"
  virtual void RemoveEarlierShortcuts() = 0;
  // The OEM bundle value, the settings in the registry, the file types, App Path, event source.
  virtual uint32_t RegisterFileTypes() = 0;
  virtual uint32_t UpdateRegistryValues() = 0;
  virtual uint32_t WriteUninstallEntry() = 0;
  // The main and update services; `installing`: an existing service is replaced too.
  virtual uint32_t InstallServices(bool installing) = 0;
  virtual uint32_t CreateShortcuts() = 0;
  // The start-up entry, the boot-time scan question and the mail protection wizard.
  virtual uint32_t FinishInstallation() = 0;

  // The error report of a run that shows no finish page.
  virtual void ReportError(uint32_t code, bool force) = 0;
  // A message box of the run language: text and caption are strings or, for ids of 0, the
  // literal texts.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned style) = 0;
  // Shows a page; its answer, or kPageNotAvailable.
  virtual int ShowPage(ProcessPage page, int argument) = 0;

  // The machine as the pre-run checks see it (engine/pre_run_check.h).
  virtual PreRunSystem& PreRunMachine() = 0;
  // The product settings files (engine/product_settings.h): written at an installation,
  // refreshed at an update. Always 0: the run does not depend on them.
  virtual uint32_t WriteProductSettings() = 0;
  virtual uint32_t UpdateProductSettings() = 0;
};

}  // namespace vrq
