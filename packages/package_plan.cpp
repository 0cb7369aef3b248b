/*
 * Turns the requested parts and components into a set of packages to process, then into download
 * flags on each package's version entries. A package gets nothing when its current full package is
 * present and carries the catalogue's signature. When fetching from the Internet, it gets a chain
 * of differences back to the newest older full package on disk; otherwise it gets the full
 * package. BytesToFetch runs the plan and sums what is flagged, and ArePartsInstallable asks
 * whether that sum is zero. Signature verdicts are cached in the store across calls.
 */
#include "packages/package_plan.h"

#include <cstring>

#include "base/file_actions.h"
#include "base/file_listing.h"
#include "base/path_join.h"
#include "packages/vpu_package.h"
#include "signature/file_signature.h"

namespace vrq {

std::string PackagePlan::FullPackagePath(int package, uint32_t version) const {
  return JoinFilePath(setup_folder_, FullPackageFileName(kPackageTable[package].name, version));
}

// A cached verdict is used only when the signature and modification time could both be read and
// all three recorded values match. A failed verification drops any cached entry. A file that
// cannot be identified is verified every time and never cached.
bool PackagePlan::IsSignedPackage(const std::string& path) {
  FileSignature signature;
  int64_t modified = 0;
  const bool identified =
      ReadFileSignature(path, &signature) && FileModificationTime(path, &modified);
  auto& checked = store_.checked_packages;
  if (identified) {
    const auto found = checked.find(path);
    if (found != checked.end() && found->second.modified == modified &&
        found->second.signed_length == signature.signed_length &&
        std::memcmp(found->second.signature, signature.field, sizeof signature.field) == 0)
      return true;
  }
  if (!VerifyFileSignature(path, nullptr, 2, nullptr)) {
    checked.erase(path);
    return false;
  }
  if (identified) {
    PackageStore::CheckedPackage& entry = checked[path];
    entry.modified = modified;
    entry.signed_length = signature.signed_length;
    std::memcpy(entry.signature, signature.field, sizeof entry.signature);
  }
  return true;
}

void PackagePlan::PlanPackages(const FileBitmap& parts, const FileBitmap& components) {
  FileBitmap& plan = store_.packages_to_process;
  plan.ClearAll();
  for (int part = 0; part < kPartRecordCount; ++part) {
    if (!parts.Test(part)) continue;
    // Program files already in place are filtered out first, so a package is planned only for
    // files still needed; a file with no package (-1) adds nothing.
    if (part == kPartProgram) {
      FileBitmap needed = store_.ComponentFiles(components);
      FilterOutExistingFiles(needed, store_.existing_files, log_);
      for (int f = 0; f < kProgramFileCount; ++f) {
        const int package = needed.Test(f) ? ProgramPackageOfFile(f) : -1;
        if (package >= 0) plan.Set(package);
      }
    } else if (part == kPartNews) {
      plan.Set(NewsPackageForLanguage(language_));
    } else {
      // Any other part takes every package the table assigns to it.
      for (int p = 0; p < kPackageCount; ++p)
        if (kPackageTable[p].part == part) plan.Set(p);
    }
  }
  // Flags of every loaded description are cleared, not only those of planned packages, so a
  // package dropped from the plan keeps no flags from an earlier call.
  for (int p = 0; p < kPackageCount; ++p) {
    PkgInfo* info = store_.package_infos[p].get();
    if (!info) continue;
    for (SubVersion& entry : info->versions) entry.download = false;
    if (plan.Test(p)) SetDownloadBits(*info, from_internet_);
  }
}

void PackagePlan::SetDownloadBits(PkgInfo& info, bool from_internet) {
  for (SubVersion& entry : info.versions) entry.download = false;
  if (IsFullOkay(info)) return;
  if (from_internet) {
    // Searches from the newest older version down. With versions {5, 4, 3} and only name-3 present
    // and signed, k is 2, and entries 1 and 2 are flagged: the differences 4 to 5 and 3 to 4.
    for (size_t k = 1; k < info.versions.size(); ++k) {
      const std::string path = FullPackagePath(info.package, info.versions[k].version);
      if (!FileExists(path)) continue;
      // An invalid older full package ends the search without trying older ones, and the package
      // falls through to its full download.
      if (!IsSignedPackage(path)) {
        log_.Log(lvl::dbg, cat::package, "SetDownloadBits: %s exists, but is invalid!",
                 FullPackageFileName(kPackageTable[info.package].name, info.versions[k].version).c_str());
        break;
      }
      log_.Log(lvl::dbg, cat::package, "SetDownloadBits: %s setting %d diffs to process",
               kPackageTable[info.package].name, static_cast<int>(k));
      for (size_t i = 1; i <= k; ++i) info.versions[i].download = true;
      return;
    }
  }
  MarkFull(info);
}

bool PackagePlan::IsFullOkay(const PkgInfo& info) {
  if (info.versions.empty()) return false;
  const std::string path = FullPackagePath(info.package, info.versions[0].version);
  FileSignature signature;
  if (FileExists(path) && IsSignedPackage(path) && ReadFileSignature(path, &signature) &&
      std::memcmp(signature.field, info.signature, sizeof info.signature) == 0)
    return true;
  log_.Log(lvl::vrb, cat::package, "IsFullOkay: %s - not okay",
           FullPackageFileName(kPackageTable[info.package].name, info.versions[0].version).c_str());
  return false;
}

void PackagePlan::MarkFull(PkgInfo& info) {
  if (info.versions.empty()) return;
  // The full package is flagged only when the current one is not already present and valid; this
  // repeats IsFullOkay's check and its log line.
  info.versions[0].download = !IsFullOkay(info);
  log_.Log(lvl::dbg, cat::package, "Full of package %s was set to %d", kPackageTable[info.package].name,
           info.versions[0].download ? 1 : 0);
}

uint64_t PackagePlan::BytesToFetch(int flags, const FileBitmap& parts, const FileBitmap& components) {
  PlanPackages(parts, components);
  uint64_t bytes = 0;
  if (flags & kFetchPackages) {
    for (const auto& info : store_.package_infos) {
      if (!info) continue;
      for (const SubVersion& entry : info->versions)
        if (entry.download) bytes += entry.size;
    }
  }
  if (flags & kFetchProgramFiles) bytes += store_.ProgramBytesToInstall(components, log_);
  return bytes;
}

uint64_t PackagePlan::BytesToFetch(int flags) {
  return BytesToFetch(flags, store_.requested_parts(), store_.installed_components);
}

bool PackagePlan::ArePartsInstallable() {
  // Only package bytes count here; program files still to install do not make the parts
  // uninstallable.
  const bool installable = BytesToFetch(kFetchPackages) == 0;
  log_.Log(lvl::vrb, cat::package, "ArePartsInstallable: %d", installable ? 1 : 0);
  return installable;
}

}  // namespace vrq
