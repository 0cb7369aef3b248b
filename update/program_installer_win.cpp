#include "update/program_installer.h"

#include <windows.h>

#include <cstring>
#include <strings.h>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "config/path_variables.h"
#include "engine/components.h"
#include "network/error_codes.h"
#include "packages/package_table.h"
#include "packages/part_record.h"
#include "packages/vpu_package.h"
#include "system/file_moves.h"
#include "system/file_retry.h"
#include "system/file_tree.h"
#include "system/file_version.h"
#include "system/handles.h"
#include "system/reboot_moves.h"
#include "update/extract_one_file.h"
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

}  // namespace

ProgramInstaller::ProgramInstaller(SGW32P& state, const ProgramFileTable* program_files)
    : PackageStore(state.m_partsWanted, program_files), state_(state), log_(state.log()) {}

void ProgramInstaller::Progress(int code, int64_t value, const std::string& text) const {
  if (progress_) progress_(code, value, text);
}

uint32_t ProgramInstaller::InstalledPath(int file, std::string* path) const {
  const ProgramFileRow& row = program_files()->rows[file];
  return JoinFileNameInside(ExpandPath(state_, row.folder), row.name, path);
}

// A file that waits for a restart-time move or deletion is as good as gone: whatever is there
// now is not what the restart leaves.
bool ProgramInstaller::IsPresent(const std::string& path) const {
  return FileExists(path) && !IsPendingRename(state_, path, false) &&
         !IsPendingRename(state_, path, true);
}

bool ProgramInstaller::IsFileCurrent(const std::string& path, int file) {
  const std::string sum = path + ".sum";
  if (FileExists(sum)) {
    if (PermaPatchVouchesFor(sum, path, SGW32P::kProductCode, SGW32P::Build())) return true;
    // A hot fix for another build, product or content only gets in the way of the next one.
    SetFileAttributesA(sum.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(sum.c_str());
  }
  const Md5Digest digest = DigestFileRange(path, 0, 0);
  return std::memcmp(digest.data(), program_files()->rows[file].digest, digest.size()) == 0 &&
         FileExists(path);
}

bool ProgramInstaller::IsFileVersionCurrent(int file) {
  const ProgramFileRow& row = program_files()->rows[file];
  std::string path;
  uint32_t most = 0, least = 0;
  return InstalledPath(file, &path) == 0 && GetFileVersion(path, false, &most, &least) == 0 &&
         CompareFileVersions(most, least, row.version_high, row.version_low) >= 0;
}

void ProgramInstaller::SetExistingFilesBitmap() {
  existing_files.ClearAll();
  int present = 0;
  if (const ProgramFileTable* table = program_files()) {
    const ComponentRules rules(state_.m_osFlags, state_.m_wLanguage, unavailable_components);
    for (int component = 0; component < kComponentCount; ++component) {
      const bool allowed = rules.IsComponentAllowed(component, false, true, true);
      const ListRange range = table->component_ranges[component];
      for (int entry = range.first; entry < range.first + range.count; ++entry) {
        const int file = table->component_files[entry];
        std::string path;
        if (!allowed || InstalledPath(file, &path) != 0 || !IsPresent(path)) continue;
        rules.SelectComponent(installed_components, component);
        ++present;
        const uint32_t flags = table->rows[file].flags;
        const bool current = (flags & kFileAlwaysCurrent)        ? true
                             : (flags & kFileComparedByVersion) ? IsFileVersionCurrent(file)
                                                                 : IsFileCurrent(path, file);
        if (current) existing_files.Set(file);
      }
    }
  }
  log_.Log(lvl::vrb, cat::file, "SetExistingFilesBitmap: %d->%d->%d", kProgramFileCount, present,
           static_cast<int>(existing_files.CountSet()));
}

uint32_t ProgramInstaller::UpdateVirusDatabase() {
  return UpdateVps(state_, *this, UpdateFoldersOf(state_), progress_);
}

uint32_t ProgramInstaller::Extract() {
  const ProgramFileTable* table = program_files();
  FileBitmap needed = ComponentFiles(installed_components);

  int removed = 0;
  if (table) {
    for (int file = 0; file < kProgramFileCount; ++file) {
      std::string path;
      if (needed.Test(file) || (table->rows[file].flags & kFileNeverRemoved) ||
          InstalledPath(file, &path) != 0 || !FileExists(path))
        continue;
      log_.Log(lvl::vrb, cat::file, "Removing obsolete program file: %s", path.c_str());
      if (RemoveFileTellingHow(state_, path, true, true, false).removal != Removal::kStays)
        ++removed;
    }
  }

  SetExistingFilesBitmap();
  FilterOutExistingFiles(needed, existing_files, log_);

  uint64_t total = 0;
  for (int file = 0; file < kProgramFileCount; ++file)
    if (needed.Test(file)) total += table->rows[file].size;

  // Only with "/overwrite" is a file in use an error, and then before anything has changed.
  if (state_.m_bOverwrite) {
    for (int file = 0; file < kProgramFileCount; ++file) {
      std::string path;
      if (!needed.Test(file) || InstalledPath(file, &path) != 0) continue;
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
    std::vector<uint8_t> payload;
    const bool loaded = LoadFullPackage(ExpandPath(state_, "%SETUPPATH%", name.c_str()), &payload);
    log_.Log(lvl::vrb, cat::package, "Extracting from %s (%d)", name.c_str(), loaded ? 1 : 0);
    if (!loaded) return kSetupPackageBroken;

    for (int file = owner.first_file; file < owner.first_file + owner.file_count; ++file) {
      if (!needed.Test(file)) continue;
      const ProgramFileRow& row = table->rows[file];
      Progress(kProgressStatusText, 0, row.name);
      bool skipped = false;
      if (const uint32_t result = InstallOne(file, payload, &skipped)) {
        if (result == kSetupPackageBroken)
          log_.Log(lvl::min, cat::file,
                   "Extract: tried to extract '%s' from pkg '%s' but failed miserably.", row.name,
                   owner.name);
        return result;
      }
      if (!skipped) ++installed;
    }
  }
  log_.Log(lvl::min, cat::package, "program: installed %d files (%ld bytes), removed %d files",
           installed, static_cast<long>(total), removed);
  return 0;
}

uint32_t ProgramInstaller::InstallFile(int file, const std::vector<uint8_t>& payload) {
  bool skipped = false;
  return InstallOne(file, payload, &skipped);
}

uint32_t ProgramInstaller::InstallOne(int file, const std::vector<uint8_t>& payload,
                                      bool* skipped) {
  const ProgramFileRow& row = program_files()->rows[file];
  std::string destination;
  uint32_t result = InstalledPath(file, &destination);
  if (result != 0) {
    log_.Log(lvl::min, cat::file, "ERROR:Install file:%s, code:0x%08X", row.name, result);
    return result;
  }
  // A file that waits for restart-time work is not left alone because it looks right now: the
  // restart would change it. What Windows itself is to do with it comes first, so the new
  // content then goes in at the restart too, after that.
  const bool pending_here = IsPendingRename(state_, destination, false);
  const bool pending_in_windows = IsPendingRename(state_, destination, true);
  if (!pending_here && !pending_in_windows && FileExists(destination) &&
      IsFileCurrent(destination, file)) {
    log_.LogJoined(lvl::vrb, cat::file, "Skip file:", destination);
    Progress(kProgressBlock, row.size, std::string());
    *skipped = true;
    return 0;
  }
  // The working file sits beside the destination, never in a temporary folder that other
  // users may write to, and is created, written and checked by this run alone.
  WorkingFile working;
  result = CreateFolderPath(FolderOfPath(destination));
  if (result == 0) result = working.CreateBeside(destination);
  if (result == 0) result = WriteWorkingFile(file, payload, working);
  if (result == 0) result = PutInPlace(file, working, destination, pending_in_windows);
  if (result != 0) {
    if (result != kSetupPackageBroken)
      log_.Log(lvl::min, cat::file, "ERROR:Install file:%s, code:0x%08X", destination.c_str(),
               result);
    return result;
  }
  working.HandOn();
  state_.m_bSomethingDone = true;
  log_.LogJoined(lvl::vrb, cat::file, "Installed file:", destination);
  return 0;
}

uint32_t ProgramInstaller::WriteWorkingFile(int file, const std::vector<uint8_t>& payload,
                                            WorkingFile& working) {
  const ProgramFileRow& row = program_files()->rows[file];
  uint32_t write_error = 0;
  const bool extracted =
      ExtractOneFile(payload, row.offset, row.size, [&](const uint8_t* data, size_t size) {
        write_error = working.Write(data, size);
        if (write_error == 0) Progress(kProgressBlock, static_cast<int64_t>(size), std::string());
        return write_error == 0;
      });
  if (write_error != 0) return write_error;
  if (!extracted) return kSetupPackageBroken;  // the row lies outside its package
  // Read back through the handle that wrote it: what is checked is what gets moved.
  Md5Digest digest;
  if (const uint32_t error = working.Digest(&digest)) return error;
  if (std::memcmp(digest.data(), row.digest, digest.size()) != 0) return kSetupPackageBroken;
  if (const uint32_t error = working.SetTimes(row.time)) return error;
  return working.Close();
}

uint32_t ProgramInstaller::PutInPlace(int file, const WorkingFile& working,
                                      const std::string& destination, bool pending_in_windows) {
  const ProgramFileRow& row = program_files()->rows[file];
  // Windows' file protection restores system files from its cache: the cache must hold the
  // new version too, or the old one comes back.
  if (strcasecmp(row.folder, "%SYS%\\") == 0) {
    const std::string cached = JoinPath(ExpandPath(state_, "%SYS%", "dllcache"), row.name);
    if (FileExists(cached)) {
      SetFileAttributesA(cached.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!CopyFileRetry(state_, working.path(), cached))
        log_.Log(lvl::nrm, cat::file, "Can't update cached copy: %s", cached.c_str());
    }
  }
  // During an update program code is replaced at the next restart; data files, and everything
  // while installing or with "/overwrite", at once when Windows lets us.
  const bool at_restart_only = pending_in_windows ||
                               (state_.m_nOperation != INST_OP_INSTALL && !state_.m_bOverwrite &&
                                !(row.flags & kFileDataReplacedAtOnce));
  return filRenameOnReboot(state_, working.path(), destination.c_str(), true, at_restart_only,
                           true);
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
