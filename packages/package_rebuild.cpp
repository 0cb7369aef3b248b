#include "packages/package_rebuild.h"

#include <cstdio>
#include <cstring>

#include "base/background_task.h"
#include "base/path_join.h"
#include "base/scoped_wipe.h"
#include "packages/buffer_transform.h"
#include "packages/package_limits.h"
#include "signature/file_signature.h"

namespace vrq {
namespace {

constexpr uint32_t kPackageBroken = 0x20000011;

// Sets the busy mark for as long as it lives: cleared however the save ends.
class BusyWhileSaving {
 public:
  explicit BusyWhileSaving(const RebuildProgress& progress) : progress_(progress) {
    if (progress_.saving) progress_.saving(true);
  }
  BusyWhileSaving(const BusyWhileSaving&) = delete;
  BusyWhileSaving& operator=(const BusyWhileSaving&) = delete;
  ~BusyWhileSaving() {
    if (progress_.saving) progress_.saving(false);
  }

 private:
  const RebuildProgress& progress_;
};

bool Rebuild(const std::string& old_path, const std::string& diff_path, const std::string& new_path,
             const RebuildProgress& progress, const uint8_t* pinned_signature) {
  // The old package's digest is read beside its inflation: both read the whole file, and
  // nothing is written before both have succeeded.
  auto old_verified =
      StartBeside([old_path] { return VerifyFileSignature(old_path, nullptr, 2, nullptr); });
  DiffPackage diff;
  std::vector<uint8_t> old_payload;
  const bool loaded = LoadDiffPackage(diff_path, &diff) && LoadFullPackage(old_path, &old_payload);
  if (!old_verified.get() || !loaded) return false;
  std::vector<uint8_t> rebuilt;
  if (!RebuildPayload(old_payload, diff, progress.diff, &rebuilt)) return false;
  std::vector<uint8_t>().swap(old_payload);
  std::vector<uint8_t>().swap(diff.difference);

  {
    BusyWhileSaving busy(progress);
    if (!SaveFullPackage(new_path, rebuilt.data(), rebuilt.size())) return false;
  }
  if (AppendFileSignature(new_path, diff.signature) &&
      VerifyFileSignature(new_path, pinned_signature, 2, nullptr))
    return true;
  // Nothing may later take it for the package of its name.
  std::remove(new_path.c_str());
  return false;
}

uint32_t ApplyStep(const std::string& folder, const std::string& name, uint32_t old_version,
                   uint32_t new_version, SetupLog& log, const RebuildProgress& progress,
                   const uint8_t* pinned_signature) {
  const std::string old_name = FullPackageFileName(name, old_version);
  const std::string diff_name = DiffPackageFileName(name, new_version, old_version);
  const std::string new_name = FullPackageFileName(name, new_version);
  const std::string diff_path = JoinFilePath(folder, diff_name);
  uint32_t result = 0;
  if (RebuildFullPackage(JoinFilePath(folder, old_name), diff_path, JoinFilePath(folder, new_name), progress,
                         pinned_signature)) {
    std::remove(JoinFilePath(folder, old_name).c_str());
    log.Log(lvl::vrb, cat::package, "Diff ok, created: %s", new_name.c_str());
  } else {
    log.Log(lvl::min, cat::package, "Diff bad: %s", diff_name.c_str());
    result = kPackageBroken;
  }
  std::remove(diff_path.c_str());
  return result;
}

uint32_t BuildDatabase(const std::string& folder, uint32_t vps_version, uint32_t vpsm_version,
                       SetupLog& log, std::vector<uint8_t>* database) {
  database->clear();
  const std::string vps_path = JoinFilePath(folder, FullPackageFileName("vps", vps_version));
  const std::string vpsm_path = JoinFilePath(folder, FullPackageFileName("vpsm", vpsm_version));
  std::vector<uint8_t> vps;
  if (!LoadFullPackage(vps_path, &vps)) {
    log.Log(lvl::min, cat::package, "Error MakeVps LoadFullPackage: %s", vps_path.c_str());
    return kPackageBroken;
  }
  DiffPackage vpsm;
  if (!LoadDiffPackage(vpsm_path, &vpsm)) {
    log.Log(lvl::min, cat::package, "Error MakeVps LoadDiffPackage: %s", vpsm_path.c_str());
    return kPackageBroken;
  }
  if (vps.size() != vpsm.old_length) {
    log.Log(lvl::min, cat::package, "Error MakeVps ( dwLen != pdx.m_dwOldLen )");
    return kPackageBroken;
  }
  std::vector<uint8_t> script;
  // The script holds the database's unscrambled ranges: leave nothing of it behind.
  ScopedWipe wipe(script);
  if (!RebuildPayload(vps, vpsm, nullptr, &script)) {
    log.Log(lvl::min, cat::package, "Error MakeVps PerformDiff");
    return kPackageBroken;
  }
  std::vector<uint8_t>().swap(vps);
  std::vector<uint8_t>().swap(vpsm.difference);
  if (!PerformBufferTransformations(script.data(), script.size(), database)) {
    log.Log(lvl::min, cat::package, "Error MakeVps PerformBufferTransformations");
    return kPackageBroken;
  }
  return 0;
}

}  // namespace

bool RebuildPayload(const std::vector<uint8_t>& old_payload, const DiffPackage& diff,
                    const DiffProgress& progress, std::vector<uint8_t>* rebuilt) {
  rebuilt->clear();
  if (diff.new_length > kMaxPackageExpansion ||
      DiffOutputBound(diff.difference.data(), diff.difference.size(), old_payload.size()) <
          diff.new_length)
    return false;
  return FailOnAllocation(false, [&] {
    rebuilt->assign(diff.new_length, 0);
    return PerformDiff(old_payload.data(), old_payload.size(), rebuilt->data(), rebuilt->size(),
                       diff.difference.data(), diff.difference.size(), progress);
  });
}

bool RebuildFullPackage(const std::string& old_path, const std::string& diff_path,
                        const std::string& new_path, const RebuildProgress& progress,
                        const uint8_t* pinned_signature) {
  return FailOnAllocation(
      false, [&] { return Rebuild(old_path, diff_path, new_path, progress, pinned_signature); });
}

uint32_t ApplyDiffStep(const std::string& folder, const std::string& name, uint32_t old_version,
                       uint32_t new_version, SetupLog& log, const RebuildProgress& progress,
                       const uint8_t* pinned_signature) {
  return FailOnAllocation(kPackageBroken, [&] {
    return ApplyStep(folder, name, old_version, new_version, log, progress, pinned_signature);
  });
}

uint32_t MakeVps(const std::string& folder, uint32_t vps_version, uint32_t vpsm_version,
                 SetupLog& log, std::vector<uint8_t>* database) {
  return FailOnAllocation(kPackageBroken, [&] {
    return BuildDatabase(folder, vps_version, vpsm_version, log, database);
  });
}

uint32_t MakeVps(const PackageStore& store, const std::string& folder, SetupLog& log,
                 std::vector<uint8_t>* database) {
  const PkgInfo* vps = store.package_infos[FindPackage("vps")].get();
  const PkgInfo* vpsm = store.package_infos[FindPackage("vpsm")].get();
  if (!vps || !vpsm || vps->versions.empty() || vpsm->versions.empty()) return kPackageBroken;
  return MakeVps(folder, vps->versions[0].version, vpsm->versions[0].version, log, database);
}

}  // namespace vrq
