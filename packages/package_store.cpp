/*
 * Holds the state a run's packages share and gives the base behaviour of its operations, which
 * touches no file. No program file counts as existing, and extraction and database update report
 * that they are not available. The bytes still to install come from the program file table after
 * FilterOutExistingFiles removes the files already present.
 */
#include "packages/package_store.h"

#include "config/setup_log.h"

namespace vrq {
namespace {
constexpr uint32_t kNotAvailableInThisBuild = 120;  // ERROR_CALL_NOT_IMPLEMENTED
}

// Without a run, the store owns an all-set bitmap, so every part counts as requested; the other
// constructor keeps a pointer to the caller's bitmap, which must outlive the store.
PackageStore::PackageStore(const ProgramFileTable* program_files)
    : own_requested_parts_(std::make_unique<FileBitmap>(kPartRecordCount, true)),
      requested_parts_(own_requested_parts_.get()),
      program_files_(program_files) {
  for (int i = 0; i < kPartRecordCount; ++i) parts[i].type = i;
}

PackageStore::PackageStore(FileBitmap& requested_parts, const ProgramFileTable* program_files)
    : requested_parts_(&requested_parts), program_files_(program_files) {
  for (int i = 0; i < kPartRecordCount; ++i) parts[i].type = i;
}

PackageStore::~PackageStore() = default;

void PackageStore::SetExistingFilesBitmap() { existing_files.ClearAll(); }

uint32_t PackageStore::Extract() { return kNotAvailableInThisBuild; }

uint32_t PackageStore::UpdateVirusDatabase() { return kNotAvailableInThisBuild; }

FileBitmap PackageStore::ComponentFiles(const FileBitmap& components) const {
  if (!program_files_) return FileBitmap(kProgramFileCount, false);
  return ProgramFilesOfComponents(components, program_files_->component_files,
                                  program_files_->component_ranges);
}

uint64_t PackageStore::ProgramBytesToInstall(const FileBitmap& components, SetupLog& log) {
  FileBitmap needed = ComponentFiles(components);
  FilterOutExistingFiles(needed, existing_files, log);
  uint64_t bytes = 0;
  // Without a program file table, ComponentFiles gives an all-clear bitmap, so the table's rows
  // are never read.
  for (size_t i = 0; i < needed.size(); ++i)
    if (needed.Test(i)) bytes += program_files_->rows[i].size;
  return bytes;
}

std::array<size_t, 3> FilterOutExistingFiles(FileBitmap& needed, const FileBitmap& existing,
                                             SetupLog& log) {
  const size_t before = needed.CountSet();
  for (size_t i = 0; i < needed.size(); ++i)
    if (existing.Test(i)) needed.Clear(i);
  // The middle count is every existing file, not only the needed ones: with 10 needed and 4
  // existing, 3 of them needed, the log reads 10 & 4 = 7.
  const std::array<size_t, 3> counts{before, existing.CountSet(), needed.CountSet()};
  log.Log(lvl::vrb, cat::package, "FilterOutExistingFiles: %d & %d = %d", static_cast<int>(counts[0]),
          static_cast<int>(counts[1]), static_cast<int>(counts[2]));
  return counts;
}

}  // namespace vrq
