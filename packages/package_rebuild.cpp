#include "packages/package_rebuild.h"

#include <cstdio>
#include <cstring>

#include "base/background_task.h"
#include "base/path_join.h"
#include "base/scoped_wipe.h"
#include "packages/buffer_transform.h"
#include "packages/full_package_writer.h"
#include "packages/inflating_reader.h"
#include "packages/old_payload_file.h"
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

// A differential package's instructions, inflated as the rebuild reads them.
class DiffInstructions : public InstructionReader {
 public:
  bool Open(const std::string& path, DiffPackageHeader* header) {
    return file_.OpenRead(path) && ReadDiffPackageHeader(file_, header) &&
           reader_.Begin(file_, header->difference_length, header->stream_length, kMaxStreamedExpansion);
  }
  bool Read(uint8_t* buffer, size_t count) override { return reader_.Read(buffer, count); }
  uint64_t Position() const override { return reader_.position(); }
  // Whether the instructions' stream is sound to its end (its check included), whatever the
  // commands read of it; and how many bytes it inflated to.
  bool Finish() { return reader_.Finish(); }
  uint64_t length() const { return reader_.inflated(); }

 private:
  FileStream file_;
  InflatingReader reader_;
};

// The first pass over the instructions: they must be a sound stream, apply to an old payload of
// `old_length` bytes and produce at least the stated new length, before anything is written
// under the new package's name. `instructions_length` is what the stream inflates to.
bool InstructionsProduceTheNewPayload(const std::string& diff_path, uint64_t old_length,
                                      uint32_t* instructions_length) {
  DiffInstructions instructions;
  DiffPackageHeader header;
  if (!instructions.Open(diff_path, &header)) return false;
  DiffStreamTarget target;
  target.old_length = old_length;
  uint64_t produced = 0;
  if (!ApplyDiffStream(instructions, target, &produced) || produced < header.new_length ||
      !instructions.Finish())
    return false;
  *instructions_length = static_cast<uint32_t>(instructions.length());
  return true;
}

// The second pass: the new payload, straight into the new package as the commands produce it.
// The busy mark is set for as long as the new package is being written.
bool WriteNewPackage(const std::string& diff_path, const std::string& new_path, OldPayloadFile& old,
                     uint32_t instructions_length, const RebuildProgress& progress) {
  BusyWhileSaving busy(progress);
  DiffInstructions instructions;
  DiffPackageHeader header;
  FullPackageWriter writer;
  if (!instructions.Open(diff_path, &header) || !writer.Create(new_path, header.new_length)) return false;
  DiffStreamTarget target;
  target.old_length = old.length();
  target.old = &old;
  target.output_length = header.new_length;
  target.sink = [&writer](const uint8_t* data, size_t length) { return writer.Write(data, length); };
  target.progress = progress.diff;
  target.instructions_length = instructions_length;
  uint64_t produced = 0;
  // The writer refuses to finish unless it took exactly the stated length.
  return ApplyDiffStream(instructions, target, &produced) && instructions.Finish() && writer.Finish();
}

bool Rebuild(const std::string& old_path, const std::string& diff_path, const std::string& new_path,
             const RebuildProgress& progress, const uint8_t* pinned_signature) {
  // The old package's digest is read beside its inflation into the temporary file: both read
  // the whole file, and nothing is written under the new name before both have succeeded.
  auto old_verified =
      StartBeside([old_path] { return VerifyFileSignature(old_path, nullptr, 2, nullptr); });
  DiffPackageHeader header;
  FileStream diff_file;
  OldPayloadFile old;  // removed on every way out of this function
  const bool loaded = diff_file.OpenRead(diff_path) && ReadDiffPackageHeader(diff_file, &header) &&
                      old.Fill(old_path, new_path);
  diff_file.Close();
  uint32_t instructions_length = 0;
  if (!old_verified.get() || !loaded ||
      !InstructionsProduceTheNewPayload(diff_path, old.length(), &instructions_length) ||
      !WriteNewPackage(diff_path, new_path, old, instructions_length, progress))
    return false;
  if (AppendFileSignature(new_path, header.signature) &&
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
  if (diff.new_length > kMaxHeldExpansion ||
      DiffOutputBound(diff.difference.data(), diff.difference.size(), old_payload.size()) <
          diff.new_length)
    return false;
  return FailOnAllocation(false, [&] {
    // The commands append to room reserved for the stated length, never zero-filled first.
    std::vector<uint8_t> payload;
    payload.reserve(diff.new_length);
    MemoryInstructions instructions(diff.difference.data(), diff.difference.size());
    MemoryOldPayload old(old_payload.data());
    DiffStreamTarget target;
    target.old_length = old_payload.size();
    target.old = &old;
    target.output_length = diff.new_length;
    target.sink = [&payload](const uint8_t* data, size_t length) {
      payload.insert(payload.end(), data, data + length);
      return true;
    };
    target.progress = progress;
    target.instructions_length = static_cast<uint32_t>(diff.difference.size());
    uint64_t produced = 0;
    if (!ApplyDiffStream(instructions, target, &produced) || payload.size() != diff.new_length) return false;
    rebuilt->swap(payload);
    return true;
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
