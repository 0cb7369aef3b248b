#include "update/package_download.h"

#include "packages/package_rebuild.h"
#include "packages/vpu_package.h"
#include "update/obsolete_packages.h"

namespace vrq {
namespace {

constexpr uint32_t kPackageBroken = 0x20000011;
constexpr int kSetifPackage = 0;
constexpr int kSetupPackage = 1;

bool IsPackage(int package, const char* name) { return package == FindPackage(name); }

// The highest-indexed entry k >= 1 still to fetch, or 0.
size_t NextDiffStep(const PkgInfo& info) {
  for (size_t k = info.versions.size(); k-- > 1;)
    if (info.versions[k].download) return k;
  return 0;
}

RebuildProgress RebuildProgressOf(ProgressDisplay& display) {
  RebuildProgress progress;
  progress.diff = [&display](int code, uint32_t value) { display.Progress(code, value, ""); };
  progress.saving = [&display](bool busy) {
    if (busy) display.StatusString(kStringSavingPackage);
    display.Running(1, busy);
  };
  return progress;
}

class PackageRun {
 public:
  explicit PackageRun(UpdateContext& context) : context_(context), plan_(context.MakePlan()) {}

  uint32_t Run() {
    // Room first: a rebuild killed last time left its old payload beside the package.
    DeleteLeftoverRebuildFiles(context_.folders.setup, context_.log());
    GiveTotal();
    for (int package = 0; package < kPackageCount; ++package) {
      if (!context_.store.packages_to_process.Test(package)) continue;
      PkgInfo* info = context_.store.package_infos[package].get();
      if (!info || info->versions.empty()) return kPackageBroken;
      const uint32_t result = Fetch(*info);
      if (result != 0) {
        DeleteEarlierNamingScheme(context_.folders.setup, context_.log());
        return result;
      }
    }
    DeleteEarlierNamingScheme(context_.folders.setup, context_.log());
    return 0;
  }

 private:
  // Plans and tells the display how many bytes are to come.
  void GiveTotal() {
    const uint64_t total = plan_.BytesToFetch(kFetchPackages);
    context_.progress.Progress(kProgressOverallTotal, static_cast<int64_t>(total), std::string());
  }

  // Plans again, but for `info` in full: its older packages would start the chain again.
  void GiveTotalWithFull(PkgInfo& info) {
    int64_t total = static_cast<int64_t>(plan_.BytesToFetch(kFetchPackages));
    for (SubVersion& entry : info.versions) {
      if (entry.download) total -= entry.size;
      entry.download = false;
    }
    plan_.MarkFull(info);
    if (info.versions[0].download) total += info.versions[0].size;
    context_.progress.Progress(kProgressOverallTotal, total, std::string());
  }

  uint32_t Fetch(PkgInfo& info) {
    const char* name = kPackageTable[info.package].name;
    const uint32_t current = info.versions[0].version;
    bool fetched = false;
    for (int step = 0; step < kMaxDiffSteps; ++step) {
      const size_t k = NextDiffStep(info);
      if (k == 0) break;
      const uint32_t newer = info.versions[k - 1].version, older = info.versions[k].version;
      // A difference is pinned by nothing but what it rebuilds: the last step must give the
      // very package the part information names.
      uint32_t result = DldPackage(context_, DiffPackageFileName(name, newer, older),
                                   info.versions[k].size, nullptr);
      if (result == 0) {
        fetched = true;
        info.versions[k].download = false;
        result = ApplyDiffStep(context_.folders.setup, name, older, newer, context_.log(),
                               RebuildProgressOf(context_.progress),
                               k == 1 ? info.signature : nullptr);
      }
      if (result == 0) continue;
      context_.log().Log(lvl::min, cat::package, "ERROR: Diff %s-%x-%x failed", name, newer, older);
      // The older full packages stay until the full one has come: when it cannot be fetched
      // either (a server that broke down), they are what the installed version is repaired
      // from and what the next run's differences apply to.
      GiveTotalWithFull(info);
      break;
    }
    if (info.versions[0].download) {
      const uint32_t result =
          DldPackage(context_, FullPackageFileName(name, current), info.versions[0].size,
                     info.signature);
      if (result != 0) return result;
      fetched = true;
    }
    DeleteObsoletePackages(context_.folders.setup, name, current, context_.log());
    if (fetched) {
      const int part = UpdatedPartOfPackage(info.package, context_.store.requested_parts(),
                                            context_.state.m_wLanguage);
      if (part >= 0) context_.store.updated_parts.Set(part);
    }
    return 0;
  }

  UpdateContext& context_;
  PackagePlan plan_;
};

}  // namespace

uint32_t DldPackage(UpdateContext& context, const std::string& name, uint32_t size,
                    const uint8_t* pinned_signature) {
  const std::string destination = context.SetupFile(name);
  const uint32_t result =
      context.downloader.FetchVerified(destination, name, size, pinned_signature, 2);
  if (result == 0) context.state.m_bSomethingDone = true;
  context.log().Log(lvl::nrm, cat::package, "DldPackage: %s, returned 0x%08x", destination.c_str(),
                    result);
  return result;
}

int UpdatedPartOfPackage(int package, const FileBitmap& requested, uint16_t language) {
  if (package == NewsPackageForLanguage(language) && requested.Test(kPartNews)) return kPartNews;
  if ((IsPackage(package, "vps") || IsPackage(package, "vpsm")) && requested.Test(kPartVps))
    return kPartVps;
  // The setup packages count for the program part's request: a new engine comes with it.
  if ((package == kSetifPackage || package == kSetupPackage) && requested.Test(kPartProgram))
    return kPartSetup;
  if (requested.Test(kPartProgram)) return kPartProgram;
  return -1;
}

uint32_t DownloadAndRebuild(UpdateContext& context) { return PackageRun(context).Run(); }

}  // namespace vrq
