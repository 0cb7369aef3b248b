#include "engine/run_process_environment.h"

#include <windows.h>

#include "config/run_message_variables.h"
#include "engine/components.h"
#include "engine/product_settings_files_win.h"
#include "network/error_report.h"
#include "packages/package_plan.h"
#include "system/com_servers.h"
#include "system/file_moves.h"
#include "system/reboot_moves.h"
#include "system/shared_dlls.h"
#include "ui/user_interface.h"

namespace vrq {

RunProcessEnvironment::~RunProcessEnvironment() = default;

UpdateContext& RunProcessEnvironment::context() {
  if (!context_) {
    context_ = std::make_unique<UpdateContext>(state_, store_, downloader_, progress_,
                                               UpdateFoldersOf(state_));
  }
  return *context_;
}

Updater& RunProcessEnvironment::updater() {
  if (!updater_) updater_ = std::make_unique<RunUpdater>(context());
  return *updater_;
}

uint32_t RunProcessEnvironment::RunUpdate() { return updater().RunUpdate(); }
uint32_t RunProcessEnvironment::CheckForUpdate() { return updater().CheckForUpdate(); }
uint32_t RunProcessEnvironment::GetUpdateInfo(bool fetch, bool settle) {
  return updater().GetUpdateInfo(fetch, settle);
}

void RunProcessEnvironment::PlanPackages(const FileBitmap& parts, const FileBitmap& components) {
  context().MakePlan().PlanPackages(parts, components);
}

uint64_t RunProcessEnvironment::BytesToFetch(int flags) {
  return context().MakePlan().BytesToFetch(flags);
}

bool RunProcessEnvironment::ArePartsInstallable() {
  return context().MakePlan().ArePartsInstallable();
}

PartAppliers RunProcessEnvironment::Appliers() { return RunAppliers(context()); }

uint32_t RunProcessEnvironment::InstalledPath(int file, std::string* path) {
  return store_.InstalledPath(file, path);
}

void RunProcessEnvironment::SetConnectionMode(int mode) {
  const ConnectionSettings& net = state_.m_connection;
  syncer_.SetProxy(mode, net.proxy_host.c_str(), net.proxy_port);
}

void RunProcessEnvironment::ReloadServers() {
  downloader_.servers().LoadDefinitions(SGW32P::kProductCode);
}

uint32_t RunProcessEnvironment::LockInstance() {
  return lock_.Lock(HasGlobalNamespace(state_.m_osFlags));
}

bool RunProcessEnvironment::IsPendingRename(const std::string& path) {
  return vrq::IsPendingRename(state_, path, false);
}

uint32_t RunProcessEnvironment::RegisterComServer(const std::string& path,
                                                  const std::string& run_once_name) {
  return vrq::RegisterComServer(state_, path, run_once_name, !run_once_name.empty());
}

uint32_t RunProcessEnvironment::IncrementSharedCount(const std::string& path) {
  return vrq::IncrementSharedCount(state_.log(), path);
}

void RunProcessEnvironment::RemoveFile(const std::string& path) {
  vrq::RemoveFile(state_, path, true, true, false);
}

void RunProcessEnvironment::ReportError(uint32_t code, bool force) {
  // The message names the server and status of the failed transfer: the run's variables.
  vrq::ReportError(state_, code, force, RunMessageVariables(state_, syncer_, downloader_.servers()));
}

int RunProcessEnvironment::MessageBox(const std::string& text, const std::string& caption,
                                      unsigned style) {
  MessageBoxRequest box;
  box.owner = state_.m_hwndParent;
  box.text = text;
  box.caption = caption;
  box.style = style;
  return CurrentUserInterface().ShowMessageBox(box);
}

uint32_t RunProcessEnvironment::WriteProductSettings() {
  return WriteProductSettingsFiles(state_, store_, progress_);
}

uint32_t RunProcessEnvironment::UpdateProductSettings() {
  return UpdateProductSettingsFiles(state_, store_, progress_);
}

// The wizard's pages arrive with the wizard. A run without the wizard shows none and goes on
// with the choices as they stand: an installation whose admin.ini chose no component groups
// installs the typical set.
int RunProcessEnvironment::ShowPage(ProcessPage page, int) {
  if (state_.m_nUiMode == kUiWizard) return kPageNotAvailable;
  if (page == ProcessPage::kConfiguration && store_.installed_components.CountSet() == 0) {
    const ComponentRules rules(state_.m_osFlags, state_.m_wLanguage, store_.unavailable_components);
    rules.DefaultComponentSet(store_.installed_components, store_.requested_parts(),
                              kInstallTypical);
  }
  return kPageNext;
}

}  // namespace vrq
