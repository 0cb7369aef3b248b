// Writing program files: each planned file of a package gets its bytes as the payload passes,
// into a working file beside its place, is checked against the table and put in place.
#include "update/program_installer.h"

#include <windows.h>

#include <cstring>
#include <strings.h>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "config/path_variables.h"
#include "network/error_codes.h"
#include "system/file_moves.h"
#include "system/file_retry.h"
#include "system/file_tree.h"
#include "system/reboot_moves.h"
#include "update/extract_one_file.h"

namespace vrq {

uint32_t ProgramInstaller::InstallFile(int file, const std::vector<uint8_t>& payload) {
  PlannedFile planned;
  bool skipped = false;
  if (const uint32_t result = PlanFile(file, &planned, &skipped)) return result;
  if (skipped) return 0;
  int installed = 0;
  return WriteFiles(
      {planned}, [&](const PayloadSink& sink) { return sink(payload.data(), payload.size()); },
      nullptr, &installed);
}

uint32_t ProgramInstaller::PlanFile(int file, PlannedFile* planned, bool* skipped) {
  const ProgramFileRow& row = program_files()->rows[file];
  std::string destination;
  if (const uint32_t result = InstalledPath(file, &destination)) {
    Progress(kProgressStatusText, 0, row.name);
    log_.Log(lvl::min, cat::file, "ERROR:Install file:%s, code:0x%08X", row.name, result);
    return result;
  }
  // What this run's stock-taking found, unless the run has changed the file since.
  const InstalledFile* seen =
      file < static_cast<int>(stock_.size()) && stock_[file].known ? &stock_[file] : nullptr;
  // A file that waits for restart-time work is not left alone because it looks right now: the
  // restart would change it. What Windows itself is to do with it comes first, so the new
  // content then goes in at the restart too, after that.
  const bool pending_here = IsPendingRename(state_, destination, false);
  const bool pending_in_windows = seen ? seen->pending_in_windows : IsPendingInWindows(destination);
  bool in_place = false;
  if (!pending_here && !pending_in_windows) {
    if (seen && (!seen->exists || seen->content_checked))
      in_place = seen->exists && seen->content_current;
    else
      in_place = Exists(destination) && IsFileCurrent(destination, file);
  }
  if (in_place) {
    Progress(kProgressStatusText, 0, row.name);
    log_.LogJoined(lvl::vrb, cat::file, "Skip file:", destination);
    Progress(kProgressBlock, row.size, std::string());
    *skipped = true;
    return 0;
  }
  planned->file = file;
  planned->destination = destination;
  planned->pending_in_windows = pending_in_windows;
  *skipped = false;
  return 0;
}

uint32_t ProgramInstaller::WriteFiles(const std::vector<PlannedFile>& files,
                                      const PayloadSource& source, const char* package,
                                      int* installed) {
  const ProgramFileRow* rows = program_files()->rows;
  std::vector<FileRange> ranges;
  for (const PlannedFile& planned : files)
    ranges.push_back({rows[planned.file].offset, rows[planned.file].size});

  uint32_t result = 0;
  // The working file sits beside the destination, never in a temporary folder that other
  // users may write to, and is created, written and checked by this run alone. Whatever stops
  // the pass removes it.
  std::unique_ptr<WorkingFile> working;
  RangeCalls calls;
  calls.begin = [&](size_t i) {
    const PlannedFile& planned = files[i];
    Progress(kProgressStatusText, 0, rows[planned.file].name);
    working = std::make_unique<WorkingFile>();
    result = CreateFolderPath(FolderOfPath(planned.destination));
    if (result == 0) result = working->CreateBeside(planned.destination);
    return result == 0;
  };
  calls.piece = [&](size_t, const uint8_t* data, size_t size) {
    result = working->Write(data, size);
    if (result == 0) Progress(kProgressBlock, static_cast<int64_t>(size), std::string());
    return result == 0;
  };
  calls.end = [&](size_t i) {
    const PlannedFile& planned = files[i];
    result = FinishWorkingFile(planned.file, *working);
    if (result == 0)
      result = PutInPlace(planned.file, *working, planned.destination, planned.pending_in_windows);
    if (result != 0) return false;
    working->HandOn();
    working.reset();
    Changed(planned.destination);
    state_.m_bSomethingDone = true;
    log_.LogJoined(lvl::vrb, cat::file, "Installed file:", planned.destination);
    ++*installed;
    return true;
  };
  PayloadSplitter splitter(ranges, calls);
  const bool written = splitter.overlapping() < 0 &&
                       source([&](const uint8_t* data, size_t size) {
                         return splitter.Take(data, size);
                       }) &&
                       splitter.Finish();
  if (written) return 0;

  // The package did not inflate, a row lies outside it or shares bytes with another: the
  // package is not the table's.
  if (result == 0) result = kSetupPackageBroken;
  int at = splitter.overlapping() >= 0 ? splitter.overlapping() : splitter.current();
  if (at < 0) at = static_cast<int>(files.size()) - 1;  // the stream broke after the last file
  const PlannedFile& failed = files[at];
  if (result != kSetupPackageBroken)
    log_.Log(lvl::min, cat::file, "ERROR:Install file:%s, code:0x%08X", failed.destination.c_str(),
             result);
  else if (package)
    log_.Log(lvl::min, cat::file,
             "Extract: tried to extract '%s' from pkg '%s' but failed miserably.",
             rows[failed.file].name, package);
  return result;
}

uint32_t ProgramInstaller::FinishWorkingFile(int file, WorkingFile& working) {
  const ProgramFileRow& row = program_files()->rows[file];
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

}  // namespace vrq
