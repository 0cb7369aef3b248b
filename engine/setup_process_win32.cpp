#include "engine/setup_process_win32.h"

#include "base/path_join.h"
#include "packages/program_files.h"

namespace vrq {

uint32_t SetupProcessWin32::InstallPrepare(int page) {
  switch (env_.ShowPage(ProcessPage::kInstallPages, page)) {
    case kPageNext:
      return 0;
    case kPageNotAvailable:
      return NotAvailable("The installation wizard");
    default:
      return kCancelledByUser;
  }
}

uint32_t SetupProcessWin32::InstallFiles(int) {
  env_.ProgressStart();
  const uint32_t result = env_.RunUpdate();
  env_.ProgressEnd(false);
  return result;
}

uint32_t SetupProcessWin32::UninstallFiles(int) {
  env_.ProgressTitle(kStringUninstallationProgress);
  return 0;
}

uint32_t SetupProcessWin32::InstallClose(int) {
  env_.ProgressEnd(true);
  ShowFinishPage(0);
  return 0;
}

bool SetupProcessWin32::ShowFinishPage(int message) {
  if (state_.m_nUiMode != kUiWizard) return false;
  if (env_.ShowPage(ProcessPage::kFinish, message) == kPageNotAvailable)
    NotAvailable("The finish page");
  return true;
}

uint32_t SetupProcessWin32::Do(int operation) {
  state_.log().Log(lvl::dbg, cat::general, "Entered SetupProcessWin32::Do( %s )",
                   OperationName(operation));
  return SetupProcess::Do(operation);
}

uint32_t SetupProcessWin32::MergeAdminIni() { return env_.MergeAdminIni(); }

uint32_t SetupProcessWin32::RegisterFiles() {
  PackageStore& store = env_.store();
  const ProgramFileTable* table = store.program_files();
  if (!table) return 0;
  FileBitmap files = store.ComponentFiles(store.installed_components);
  // An update registers only what it has just installed; an installation registers all.
  if (state_.m_nOperation != INST_OP_INSTALL)
    FilterOutExistingFiles(files, store.existing_files, state_.log());
  uint32_t result = 0;
  for (int file = 0; file < kProgramFileCount; ++file) {
    if (!files.Test(file)) continue;
    const ProgramFileRow& row = table->rows[file];
    if (!(row.flags & (kFileRegistered | kFileSharedLibrary))) continue;
    std::string path;
    if (env_.InstalledPath(file, &path) != 0) continue;
    if (row.flags & kFileRegistered) {
      // A file still waiting for its restart-time move registers at the next logon.
      const uint32_t code = env_.IsPendingRename(path)
                                ? env_.RegisterComServer(path, std::string("vrq") + row.name)
                                : env_.RegisterComServer(path, std::string());
      if (code != 0) {
        state_.log().Log(lvl::min, cat::file, "ERROR:Register file: %s, code:0x%08X",
                         path.c_str(), code);
        result = code;
      } else {
        state_.log().Log(lvl::vrb, cat::file, "File registered: %s", path.c_str());
      }
    }
    if (row.flags & kFileSharedLibrary) {
      const uint32_t code = env_.IncrementSharedCount(path);
      if (code != 0) {
        state_.log().Log(lvl::min, cat::file, "ERROR:Set as shared dll: %s, code:0x%08X",
                         path.c_str(), code);
        result = code;
      } else {
        state_.log().Log(lvl::vrb, cat::file, "File set as shared dll: %s", path.c_str());
      }
    }
  }
  return result;
}

uint32_t SetupProcessWin32::UnregisterFiles() { return NotAvailable("UnregisterFiles"); }

uint32_t SetupProcessWin32::WriteUninstallInfo() { return env_.WriteUninstallEntry(); }

}  // namespace vrq
