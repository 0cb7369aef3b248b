#include "update/fixed_files.h"

#include <ctime>

#include "update/additional_files.h"
#include "update/obsolete_packages.h"

namespace vrq {
namespace {

bool OnMirror(const UpdateContext& context) {
  return context.downloader.servers().current_kind() == kServersMirror;
}

}  // namespace

uint32_t FetchFixedFiles(UpdateContext& context) {
  Downloader& downloader = context.downloader;
  SetupLog& log = context.log();
  const char* kServers = ServerKindFileName(kServersMain);
  const char* kMirrors = ServerKindFileName(kServersMirror);

  uint32_t result =
      downloader.GetNewerStampedFile(context.PackageDirectoryFile(kServers), kServers, 2, nullptr);
  if (result != 0) {
    log.Log(lvl::min, cat::package, "Tried to download servers.def but failed with error 0x%08X.",
            result);
    return result;
  }
  if (OnMirror(context)) {
    result = downloader.GetNewerStampedFile(context.PackageDirectoryFile(kMirrors), kMirrors, 3,
                                            nullptr);
    if (result != 0)
      log.Log(lvl::min, cat::package,
              "Tried to download servers_mirror.def, failed with error 0x%08X, but decided to "
              "live with that.",
              result);
  }
  if (context.FromInternet()) {
    ServerDefinitions& servers = downloader.servers();
    servers.LoadDefinitions(SGW32P::kProductCode);
    if (!servers.SelectAny(false)) return servers.last_selection_error();
  }
  result = downloader.GetNewerStampedFile(context.PackageDirectoryFile(kProductCatalogue),
                                          kProductCatalogue, 2, nullptr);
  if (result != 0) {
    log.Log(lvl::min, cat::package, "Tried to download prod-rx_pro.vpu but failed with error 0x%08X",
            result);
    return result;
  }
  context.state.m_nLastCheckTime = static_cast<uint32_t>(std::time(nullptr));
  if (OnMirror(context)) {
    result = downloader.GetNewerStampedFile(context.PackageDirectoryFile(kAdditionalFilesList),
                                            kAdditionalFilesList, 3, ";");
    if (result != 0) {
      log.Log(lvl::min, cat::package,
              "Tried to download addfiles_rx_pro.def but failed with error 0x%08X", result);
      return result;
    }
    result = FetchAdditionalFiles(context);
    if (result != 0) {
      log.Log(lvl::min, cat::package, "Download of additional files failed with error 0x%08X",
              result);
      return result;
    }
  }
  return 0;
}

uint32_t FetchPartInfos(UpdateContext& context) {
  PackageStore& store = context.store;
  Catalogue catalogue = context.MakeCatalogue();
  for (int index = 0; index < kPartRecordCount; ++index) {
    PartRecord& part = store.parts[index];
    if (!store.requested_parts().Test(index) && catalogue.IsPartInfoPresent(part)) continue;
    if (!part.HasLatest()) {
      // Nothing to go to and nothing refused: what is installed stays as it is.
      if (part.installed_version >= 0)
        context.log().Log(lvl::min, cat::package, "Part %s is not in the catalogue; the installed %s-%x stays",
                          PartTypeName(part.type), part.installed_name.c_str(),
                          static_cast<unsigned>(part.installed_version));
      else
        context.log().Log(lvl::min, cat::package, "Part %s is not in the catalogue and none is installed",
                          PartTypeName(part.type));
      continue;
    }
    if (part.LatestIsOlderThanInstalled()) {
      // The installed part information stays; what it describes is what the plan works from.
      context.log().Log(lvl::min, cat::package, "Refused part %s-%x, older than the installed %s-%x",
                        part.latest_name.c_str(), static_cast<unsigned>(part.latest_version),
                        part.installed_name.c_str(), static_cast<unsigned>(part.installed_version));
      continue;
    }
    store.requested_parts().Set(index);
    const std::string name = Catalogue::PartInfoFileName(part.latest_name, part.latest_version);
    const uint32_t result =
        context.downloader.EnsureFile(context.PackageDirectoryFile(name), name,
                                      part.latest_length, part.latest_signature, 2);
    if (result != 0) return result;
    if (part.latest_version != part.installed_version) catalogue.SetPartInstalled(part);
    DeleteObsoletePackages(context.folders.setup, "part-" + part.installed_name,
                           static_cast<uint32_t>(part.installed_version), context.log());
  }
  return 0;
}

}  // namespace vrq
