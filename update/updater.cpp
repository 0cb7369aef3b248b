#include "update/updater.h"

#include "base/engine_build.h"
#include "update/fixed_files.h"
#include "update/installation_set.h"
#include "update/package_download.h"

namespace vrq {

uint32_t Updater::CheckForUpdate() {
  if (context_.state.m_bAlreadyInstalled)
    context_.progress.StatusString(kStringDownloadingPackages);
  uint32_t result = FetchFixedFiles(context_);
  if (result == 0) result = context_.MakeCatalogue().LoadProductCatalogue();
  if (result != 0) return result;
  bool newer = false;
  for (int index = 0; index < kPartRecordCount; ++index) {
    const PartRecord& part = context_.store.parts[index];
    // An older latest version is a replayed catalogue, not an update.
    if (context_.store.requested_parts().Test(index) && part.LatestIsNewer()) newer = true;
  }
  context_.state.m_bSomethingDone = newer;
  return 0;
}

uint32_t Updater::GetUpdateInfo(bool fetch, bool settle) {
  PackageStore& store = context_.store;
  ProgressSection section(context_.progress, fetch);
  Catalogue catalogue = context_.MakeCatalogue();
  if (fetch) {
    if (context_.state.m_bAlreadyInstalled)
      context_.progress.StatusString(kStringDownloadingPackages);
    const uint32_t result = FetchFixedFiles(context_);
    if (result != 0) return result;
  }
  uint32_t result = catalogue.LoadProductCatalogue();
  if (result != 0) return result;
  if (fetch) {
    result = FetchPartInfos(context_);
    if (result != 0) return result;
  } else if (settle) {
    for (int index = 0; index < kPartRecordCount; ++index)
      if (store.requested_parts().Test(index)) catalogue.SetPartInstalled(store.parts[index]);
  }
  result = catalogue.LoadAllPartsVpus();
  if (result != 0) {
    context_.log().Log(lvl::dbg, cat::package, "ERROR:LoadAllPartsVpus, code:0x%08X", result);
    return result;
  }
  // Missing or damaged program files are repaired by any update.
  const int operation = context_.state.m_nOperation;
  if (!store.requested_parts().Test(kPartProgram) && operation != INST_OP_INSTALL &&
      context_.state.DldSrc != kDldSrcSfx && !context_.restart_pending) {
    FileBitmap program(kPartRecordCount, false);
    program.Set(kPartProgram);
    const int flags = operation == INST_OP_UPDATE_GET_PACKAGES
                          ? kFetchPackages | kFetchProgramFiles
                          : kFetchProgramFiles;
    if (context_.MakePlan().BytesToFetch(flags, program, store.installed_components) != 0)
      store.requested_parts().Set(kPartProgram);
  }
  return 0;
}

bool Updater::MayGoOnAsItIs() {
  PackageStore& store = context_.store;
  PackagePlan plan = context_.MakePlan();
  const PkgInfo* setup = store.package_infos[FindPackage("setup_rx_pro")].get();
  const PkgInfo* setif = store.package_infos[FindPackage("setif_rx_pro")].get();
  bool may = context_.state.m_nOperation == INST_OP_INSTALL ||
             context_.state.DldSrc == kDldSrcSfx ||
             (setup && setif && plan.IsFullOkay(*setup) && plan.IsFullOkay(*setif));
  if (store.requested_parts().Test(kPartSetup))
    may = may && setup && !setup->versions.empty() && setup->versions[0].version == static_cast<uint32_t>(EngineBuild());
  if (store.forbidden) {
    context_.log().Log(lvl::min, cat::package,
                       "Forcing program update, current version is forbidden");
    may = false;
  }
  return may;
}

uint32_t Updater::RunUpdate() {
  ProgressSection section(context_.progress);
  if (context_.state.m_bAlreadyInstalled)
    context_.progress.StatusString(kStringDownloadingPackages);
  PrepareFolders();
  uint32_t result = GetUpdateInfo(true, true);
  if (result != 0) return result;
  if (MayGoOnAsItIs()) {
    result = CopyInstallationSet(context_);
    if (result == 0) result = CopyAdminFiles();
    if (result == 0) result = DownloadAndRebuild(context_);
    return result;
  }
  FileBitmap& requested = context_.store.requested_parts();
  requested.ClearAll();
  requested.Set(kPartSetup);
  requested.Set(kPartProgram);
  result = GetUpdateInfo(true, true);
  if (result == 0) result = DownloadAndRebuild(context_);
  if (result == 0) result = ReplaceSetup();
  return result == 0 ? kSetupNewSetupAvailable : result;
}

}  // namespace vrq
