#include "update/program_installer.h"

#include <windows.h>

#include <cstring>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "config/path_variables.h"
#include "engine/components.h"
#include "network/error_codes.h"
#include "packages/package_table.h"
#include "packages/part_record.h"
#include "system/file_moves.h"
#include "system/file_version.h"
#include "system/handles.h"
#include "system/reboot_moves.h"
#include "system/restart_lists.h"
#include "update/perma_patch.h"
#include "update/update_context.h"
#include "update/virus_database.h"

namespace vrq {
namespace {

// The version a program package is to be installed at: the part information's current one, or
// before any was read, the version this build was made with.
uint32_t CurrentPackageVersion(const PackageStore& store, int package) {
  const auto& info = store.package_infos[package];
  if (info && !info->versions.empty()) return info->versions[0].version;
  return kPackageTable[package].built_in_version;
}

// Whether the file begins as a full package does; the rest is checked as it inflates.
bool OpensAsFullPackage(const std::string& path) {
  const ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  char magic[kPackageMagicLength];
  DWORD got = 0;
  return file && ReadFile(file.get(), magic, sizeof magic, &got, nullptr) &&
         got == sizeof magic && std::memcmp(magic, kFullPackageMagic, sizeof magic) == 0;
}

}  // namespace

ProgramInstaller::ProgramInstaller(SGW32P& state, const ProgramFileTable* program_files)
    : PackageStore(state.m_partsWanted, program_files),
      state_(state),
      log_(state.log()),
      read_package_([](const std::string& path, const PayloadSink& sink) {
        return StreamFullPackage(path, sink);
      }) {}

ProgramInstaller::~ProgramInstaller() = default;

void ProgramInstaller::Progress(int code, int64_t value, const std::string& text) const {
  if (progress_) progress_(code, value, text);
}

uint32_t ProgramInstaller::InstalledPath(int file, std::string* path) const {
  const ProgramFileRow& row = program_files()->rows[file];
  return JoinFileNameInside(ExpandPath(state_, row.folder), row.name, path);
}

bool ProgramInstaller::Exists(const std::string& path) {
  return names_ ? names_->Exists(path) : FileExists(path);
}

bool ProgramInstaller::IsPendingInWindows(const std::string& path) const {
  return windows_renames_ ? windows_renames_->IsPending(path) : IsPendingRename(state_, path, true);
}

void ProgramInstaller::Changed(const std::string& path) {
  if (names_) names_->Changed(path);
  for (InstalledFile& seen : stock_)
    if (seen.known && SamePathText(seen.path, path)) seen.known = false;
}

bool ProgramInstaller::IsFileCurrent(const std::string& path, int file) {
  const std::string sum = path + ".sum";
  const Md5Digest digest = DigestFileRange(path, 0, 0);
  if (Exists(sum)) {
    if (PermaPatchVouchesForDigest(sum, digest, SGW32P::kProductCode, SGW32P::Build()))
      return true;
    // A hot fix for another build, product or content only gets in the way of the next one.
    SetFileAttributesA(sum.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(sum.c_str());
    Changed(sum);
  }
  // A missing file digests as zeros, which a row must not take for its content.
  return std::memcmp(digest.data(), program_files()->rows[file].digest, digest.size()) == 0 &&
         Exists(path);
}

bool ProgramInstaller::IsFileVersionCurrent(int file) {
  const ProgramFileRow& row = program_files()->rows[file];
  std::string path;
  uint32_t most = 0, least = 0;
  return InstalledPath(file, &path) == 0 && GetFileVersion(path, false, &most, &least) == 0 &&
         CompareFileVersions(most, least, row.version_high, row.version_low) >= 0;
}

void ProgramInstaller::StartStock() {
  names_ = std::make_unique<FolderNames>();
  windows_renames_ = std::make_unique<WindowsPendingRenames>(state_);
  stock_.assign(kProgramFileCount, InstalledFile());
  existing_files.ClearAll();
  stock_taken_ = true;
}

void ProgramInstaller::SetExistingFilesBitmap() {
  StartStock();
  const int present = TakeStock(false);
  log_.Log(lvl::vrb, cat::file, "SetExistingFilesBitmap: %d->%d->%d", kProgramFileCount, present,
           static_cast<int>(existing_files.CountSet()));
}

int ProgramInstaller::TakeStock(bool only_unknown) {
  const ProgramFileTable* table = program_files();
  if (!table) return 0;
  int present = 0;
  const ComponentRules rules(state_.m_osFlags, state_.m_wLanguage, unavailable_components);
  for (int component = 0; component < kComponentCount; ++component) {
    if (!rules.IsComponentAllowed(component, false, true, true)) continue;
    const ListRange range = table->component_ranges[component];
    for (int entry = range.first; entry < range.first + range.count; ++entry) {
      const int file = table->component_files[entry];
      InstalledFile& seen = stock_[file];
      if (only_unknown && seen.known) continue;
      existing_files.Clear(file);
      seen = InstalledFile();
      if (InstalledPath(file, &seen.path) != 0) continue;
      seen.known = true;
      seen.exists = Exists(seen.path);
      seen.pending_in_windows = IsPendingInWindows(seen.path);
      // A file that waits for a restart-time move or deletion is as good as gone: whatever is
      // there now is not what the restart leaves.
      if (!seen.exists || seen.pending_in_windows || IsPendingRename(state_, seen.path, false))
        continue;
      rules.SelectComponent(installed_components, component);
      ++present;
      const uint32_t flags = table->rows[file].flags;
      bool current = true;
      if (flags & kFileAlwaysCurrent) {
      } else if (flags & kFileComparedByVersion) {
        current = IsFileVersionCurrent(file);
      } else {
        current = IsFileCurrent(seen.path, file);
        seen.content_checked = true;
        seen.content_current = current;
      }
      if (current) existing_files.Set(file);
    }
  }
  return present;
}

uint32_t ProgramInstaller::UpdateVirusDatabase() {
  return UpdateVps(state_, *this, UpdateFoldersOf(state_), progress_);
}

uint32_t ProgramInstaller::Extract() {
  const ProgramFileTable* table = program_files();
  FileBitmap needed = ComponentFiles(installed_components);
  // The stock of this run is taken once: at its start when the product is installed, else
  // here, after the removals below.
  const bool stock_taken = stock_taken_;
  if (!stock_taken) StartStock();

  int removed = 0;
  bool removals = false;
  if (table) {
    for (int file = 0; file < kProgramFileCount; ++file) {
      std::string path;
      if (needed.Test(file) || (table->rows[file].flags & kFileNeverRemoved) ||
          InstalledPath(file, &path) != 0 || !Exists(path))
        continue;
      log_.Log(lvl::vrb, cat::file, "Removing obsolete program file: %s", path.c_str());
      if (RemoveFileTellingHow(state_, path, true, true, false).removal != Removal::kStays)
        ++removed;
      Changed(path);
      removals = true;
    }
  }

  if (!stock_taken) {
    const int present = TakeStock(false);
    log_.Log(lvl::vrb, cat::file, "SetExistingFilesBitmap: %d->%d->%d", kProgramFileCount,
             present, static_cast<int>(existing_files.CountSet()));
  } else if (removals) {
    TakeStock(true);  // what the removals changed
  }
  FilterOutExistingFiles(needed, existing_files, log_);

  uint64_t total = 0;
  for (int file = 0; file < kProgramFileCount; ++file)
    if (needed.Test(file)) total += table->rows[file].size;

  // Only with "/overwrite" is a file in use an error, and then before anything has changed.
  if (state_.m_bOverwrite) {
    for (int file = 0; file < kProgramFileCount; ++file) {
      std::string path;
      if (!needed.Test(file) || InstalledPath(file, &path) != 0 || !Exists(path)) continue;
      if (!IsFileWritable(log_, path)) {
        log_.Log(lvl::min, cat::file, "Locked file, can't overwrite: '%s'", path.c_str());
        return kSetupFilesLocked;
      }
    }
  }

  Progress(kProgressOverallTotal, static_cast<int64_t>(total), std::string());
  int installed = 0;
  for (int package = 0; package < kPackageCount; ++package) {
    const PackageRow& owner = kPackageTable[package];
    if (owner.part != kPartProgram || owner.file_count <= 0) continue;
    bool wanted = false;
    for (int file = owner.first_file; file < owner.first_file + owner.file_count; ++file)
      wanted = wanted || needed.Test(file);
    if (!wanted) continue;

    const std::string name =
        FullPackageFileName(owner.name, CurrentPackageVersion(*this, package));
    const std::string path = ExpandPath(state_, "%SETUPPATH%", name.c_str());
    const bool opens = OpensAsFullPackage(path);
    log_.Log(lvl::vrb, cat::package, "Extracting from %s (%d)", name.c_str(), opens ? 1 : 0);
    if (!opens) return kSetupPackageBroken;

    // Whether each file is in place already is decided before any of the payload passes.
    std::vector<PlannedFile> files;
    for (int file = owner.first_file; file < owner.first_file + owner.file_count; ++file) {
      if (!needed.Test(file)) continue;
      PlannedFile planned;
      bool skipped = false;
      if (const uint32_t result = PlanFile(file, &planned, &skipped)) return result;
      if (!skipped) files.push_back(planned);
    }
    if (files.empty()) continue;
    const uint32_t result = WriteFiles(
        files, [&](const PayloadSink& sink) { return read_package_(path, sink); }, owner.name,
        &installed);
    if (result != 0) return result;
  }
  log_.Log(lvl::min, cat::package, "program: installed %d files (%ld bytes), removed %d files",
           installed, static_cast<long>(total), removed);
  return 0;
}

bool IsFileWritable(SetupLog& log, const std::string& path) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  }
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  const ScopedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    log.Log(lvl::nrm, cat::file, "File %s not writable. Error 0x%08x", path.c_str(),
            static_cast<unsigned>(GetLastError()));
    return false;
  }
  return true;
}

}  // namespace vrq
