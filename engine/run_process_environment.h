// The setup process's environment in a run of the engine: the run's package store, downloader,
// transport, progress display and settings, the update through RunUpdater, the Windows actions.
#pragma once

#include <memory>

#include "config/setup_settings.h"
#include "engine/instance_lock.h"
#include "engine/pre_run_system_win.h"
#include "engine/process_environment.h"
#include "network/downloader.h"
#include "network/syncer.h"
#include "update/program_installer.h"
#include "update/run_updater.h"

namespace vrq {

class RunProcessEnvironment : public ProcessEnvironment {
 public:
  RunProcessEnvironment(SGW32P& state, ProgramInstaller& store, SetupSettings& settings,
                        Downloader& downloader, Syncer& syncer, ProgressDisplay& progress)
      : state_(state), store_(store), settings_(settings), downloader_(downloader),
        syncer_(syncer), progress_(progress) {}
  ~RunProcessEnvironment() override;

  PackageStore& store() override { return store_; }
  uint32_t RunUpdate() override;
  uint32_t CheckForUpdate() override;
  uint32_t GetUpdateInfo(bool fetch, bool settle) override;
  void PlanPackages(const FileBitmap& parts, const FileBitmap& components) override;
  uint64_t BytesToFetch(int flags) override;
  bool ArePartsInstallable() override;
  PartAppliers Appliers() override;
  uint32_t InstalledPath(int file, std::string* path) override;
  void ProgressStart() override { progress_.Start(); }
  void ProgressEnd(bool forced) override { progress_.End(forced); }
  void ProgressTitle(int string_id) override { progress_.Title(string_id); }
  int ConnectionMode() override { return syncer_.mode(); }
  void SetConnectionMode(int mode) override;
  void InvalidateCurrentServer() override { downloader_.servers().InvalidateCurrent(); }
  bool SelectAnyServer(bool ignore_maintenance) override {
    return downloader_.servers().SelectAny(ignore_maintenance);
  }
  void ReloadServers() override;
  uint32_t MergeAdminIni() override { return settings_.MergeAdminIni(); }
  uint32_t LockInstance() override;
  void UnlockInstance() override { lock_.Release(); }
  bool IsPendingRename(const std::string& path) override;
  uint32_t RegisterComServer(const std::string& path, const std::string& run_once_name) override;
  uint32_t IncrementSharedCount(const std::string& path) override;
  void RemoveFile(const std::string& path) override;
  bool SystemFileExists(const char* name) override;
  void RemoveEarlierShortcuts() override;
  uint32_t RegisterFileTypes() override;
  uint32_t UpdateRegistryValues() override;
  uint32_t WriteUninstallEntry() override;
  uint32_t InstallServices(bool installing) override;
  uint32_t CreateShortcuts() override;
  uint32_t FinishInstallation() override;
  void ReportError(uint32_t code, bool force) override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
  int ShowPage(ProcessPage page, int argument) override;
  PreRunSystem& PreRunMachine() override { return pre_run_system_; }
  uint32_t WriteProductSettings() override;
  uint32_t UpdateProductSettings() override;

 private:
  // The update's context and updater, made once the run's folders are known.
  Updater& updater();
  UpdateContext& context();

  SGW32P& state_;
  ProgramInstaller& store_;
  SetupSettings& settings_;
  Downloader& downloader_;
  Syncer& syncer_;
  ProgressDisplay& progress_;
  InstanceLock lock_;
  WindowsPreRunSystem pre_run_system_{state_};
  std::unique_ptr<UpdateContext> context_;
  std::unique_ptr<RunUpdater> updater_;
};

}  // namespace vrq
