// Deciding what to fetch: which packages the requested parts need, and for each of them whether
// nothing, the full package or a chain of differences has to come. The plan is a set of
// download flags on the loaded package descriptions, rebuilt from scratch on every call.
#pragma once

#include <cstdint>
#include <string>

#include "config/setup_log.h"
#include "packages/package_store.h"

namespace vrq {

enum : int { kFetchPackages = 1, kFetchProgramFiles = 2 };

class PackagePlan {
 public:
  // `setup_folder`: where the installed full packages are kept. `from_internet`: the download
  // source is the Internet (only then can differences be fetched). `language`: the user
  // interface language, which picks the news package.
  PackagePlan(PackageStore& store, SetupLog& log, std::string setup_folder, bool from_internet,
              uint16_t language)
      : store_(store),
        log_(log),
        setup_folder_(std::move(setup_folder)),
        from_internet_(from_internet),
        language_(language) {}

  void PlanPackages(const FileBitmap& parts, const FileBitmap& components);
  void SetDownloadBits(PkgInfo& info, bool from_internet);
  bool IsFullOkay(const PkgInfo& info);
  void MarkFull(PkgInfo& info);

  // Plans, then adds the sizes of every flagged entry (kFetchPackages) and the bytes of program
  // files still to install (kFetchProgramFiles).
  uint64_t BytesToFetch(int flags, const FileBitmap& parts, const FileBitmap& components);
  // The same for the store's requested parts and installed components.
  uint64_t BytesToFetch(int flags);
  // True when nothing has to be downloaded for the requested parts.
  bool ArePartsInstallable();

 private:
  std::string FullPackagePath(int package, uint32_t version) const;
  // VerifyFileSignature's verdict on a package (mode 2), taken from the store's record of this
  // run's checks while the file's time, signed length and signature are those it was checked
  // with.
  bool IsSignedPackage(const std::string& path);

  PackageStore& store_;
  SetupLog& log_;
  std::string setup_folder_;
  bool from_internet_;
  uint16_t language_;
};

}  // namespace vrq
