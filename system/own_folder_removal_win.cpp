#include "system/own_folder_removal_win.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "base/path_join.h"
#include "system/file_tree.h"
#include "system/handles.h"
#include "system/nt_file_calls_win.h"
#include "system/reboot_moves.h"
#include "system/running_account_win.h"

namespace vrq {
namespace {

constexpr DWORD kEntryAccess = DELETE | READ_CONTROL | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES |
                               FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
// Others may go on reading and writing what they hold, but nothing of the walk can be deleted,
// renamed or replaced while it is open.
constexpr DWORD kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct Walk {
  SGW32P& state;
  bool restart_time;
  bool security;
  RunningAccount account;
  // What waits for the restart, files before the folders that hold them. They are handed on
  // once the walk has let go of its folders: the system's path calls (short names) open them.
  std::vector<std::pair<std::string, bool>> at_restart;  // path, is a folder

  bool WaitsForRestart(const std::string& path) const {
    for (const auto& entry : at_restart)
      if (entry.first == path) return true;
    return false;
  }
};

ScopedHandle OpenWithoutFollowing(const std::string& path) {
  return ScopedHandle(
      CreateFileA(path.c_str(), kEntryAccess, kShareAllButDelete, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool IsMissing(uint32_t error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether a folder lets others write it; a folder whose list cannot be read is taken as open.
bool OpenToOthers(const Walk& walk, HANDLE folder) {
  if (!walk.security) return false;
  SecurityView view;
  return ReadSecurity(folder, &view) != 0 || OthersMayWrite(view, walk.account.Trusted());
}

// What cannot go now waits for the restart, when the folders that lead to it are closed to
// others: Windows deletes by path then, through whatever stands at the path by that time.
Removal LeaveToRestart(Walk& walk, const std::string& path, bool closed_chain, bool folder) {
  if (!walk.restart_time) return Removal::kStays;
  if (!closed_chain) {
    walk.state.log().Log(lvl::min, cat::file,
                         "Not left to the restart, others may write its folder: %s", path.c_str());
    return Removal::kStays;
  }
  walk.at_restart.emplace_back(path, folder);
  return Removal::kAtRestart;
}

// Only the NT family deletes folders at its restart, and only empty ones: everything still in
// the folder must be waiting for the restart too.
bool FolderCanWaitForRestart(const Walk& walk, HANDLE folder, const std::string& path) {
  if (!walk.restart_time || !TestOsFlag(walk.state.m_osFlags, kOsNt)) return false;
  std::vector<FolderEntry> left;
  if (ListOpenedFolder(folder, &left) != 0) return false;
  for (const FolderEntry& entry : left)
    if (!walk.WaitsForRestart(JoinPath(path, entry.name))) return false;
  return true;
}

Removal RemoveFolder(Walk& walk, const std::string& path, ScopedHandle folder, bool closed_chain);

Removal RemoveEntry(Walk& walk, const std::string& path, const FolderEntry& listed,
                    bool closed_chain) {
  SetupLog& log = walk.state.log();
  ScopedHandle entry = OpenWithoutFollowing(path);
  if (!entry) {
    const uint32_t error = GetLastError();
    if (IsMissing(error)) return Removal::kGone;
    // Held open by someone without delete sharing, most likely.
    if (listed.IsLink()) return Removal::kStays;
    return LeaveToRestart(walk, path, closed_chain, listed.IsFolder());
  }
  BY_HANDLE_FILE_INFORMATION opened;
  if (!ReadOpenedFileInformation(entry.get(), &opened)) return Removal::kStays;
  const bool link = (opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool folder = (opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link where the listing showed a file or folder was put there since; and where the listing
  // showed a link but the handle did not get one, the open went through it. Neither is touched.
  if (link != listed.IsLink() || folder != listed.IsFolder()) {
    log.Log(lvl::min, cat::file, "Left alone, not what the listing showed: %s", path.c_str());
    return Removal::kStays;
  }
  if (folder && !link) return RemoveFolder(walk, path, std::move(entry), closed_chain);

  const uint32_t error = MarkForDeletion(entry.get());
  entry.reset();
  if (error == 0) {
    if (link)
      log.Log(lvl::vrb, cat::file, "Removed link without following it: %s", path.c_str());
    else
      log.Log(lvl::nrm, cat::file, "Direct delete of file: %s", path.c_str());
    return Removal::kGone;
  }
  log.Log(lvl::min, cat::file, "Error deleting: %s, error code: 0x%08X", path.c_str(),
          static_cast<unsigned>(error));
  return link ? Removal::kStays : LeaveToRestart(walk, path, closed_chain, false);
}

Removal RemoveFolder(Walk& walk, const std::string& path, ScopedHandle folder, bool closed_chain) {
  closed_chain = closed_chain && !OpenToOthers(walk, folder.get());
  std::vector<FolderEntry> entries;
  if (ListOpenedFolder(folder.get(), &entries) != 0) return Removal::kStays;
  for (const FolderEntry& entry : entries)
    RemoveEntry(walk, JoinPath(path, entry.name), entry, closed_chain);
  if (MarkForDeletion(folder.get()) == 0) return Removal::kGone;
  if (!FolderCanWaitForRestart(walk, folder.get(), path)) return Removal::kStays;
  return LeaveToRestart(walk, path, closed_chain, true);
}

// Hands what waits for the restart to the run's lists; the result is the removed folder's.
Removal HandOverRestartWork(Walk& walk, Removal removal) {
  for (const auto& entry : walk.at_restart) {
    const RemovalResult result =
        RemoveFileTellingHow(walk.state, entry.first, !entry.second, true, true);
    if (result.removal != Removal::kAtRestart && removal == Removal::kAtRestart)
      removal = Removal::kStays;
  }
  return removal;
}

}  // namespace

Removal RemoveOwnFolderThroughHandles(SGW32P& state, const std::string& folder,
                                      bool restart_time_fallback) {
  Walk walk{state, restart_time_fallback, SystemKeepsSecurity(), ReadRunningAccount(), {}};
  ScopedHandle handle = OpenWithoutFollowing(folder);
  if (!handle) {
    const uint32_t error = GetLastError();
    return IsMissing(error) ? Removal::kGone : Removal::kStays;
  }
  BY_HANDLE_FILE_INFORMATION opened;
  if (!ReadOpenedFileInformation(handle.get(), &opened)) return Removal::kStays;
  if (opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link of the folder's name goes as a link; what it points at is never entered.
    if (MarkForDeletion(handle.get()) != 0) return Removal::kStays;
    state.log().Log(lvl::vrb, cat::file, "Removed link without following it: %s", folder.c_str());
    return Removal::kGone;
  }
  if (!(opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Removal::kStays;
  if (walk.security) {
    SecurityView view;
    if (!walk.account.known || ReadSecurity(handle.get(), &view) != 0 || !walk.account.Owns(view)) {
      state.log().Log(lvl::min, cat::file, "Left alone, not this account's folder: %s",
                      folder.c_str());
      return Removal::kStays;
    }
  }
  // The name is held now and cannot change: what the path shows is what was opened. Where the
  // open went through a link (a system that does not honour the flag), the link is left alone.
  const DWORD shown = GetFileAttributesA(folder.c_str());
  if (shown == INVALID_FILE_ATTRIBUTES || (shown & FILE_ATTRIBUTE_REPARSE_POINT)) {
    state.log().Log(lvl::min, cat::file, "Left alone, not what the listing showed: %s",
                    folder.c_str());
    return Removal::kStays;
  }
  const Removal removal = RemoveFolder(walk, folder, std::move(handle), true);
  return HandOverRestartWork(walk, removal);
}

bool OwnedByThisAccount(const std::string& folder) {
  if (!SystemKeepsSecurity()) return true;
  const RunningAccount account = ReadRunningAccount();
  ScopedHandle handle(CreateFileA(folder.c_str(), READ_CONTROL, kShareAllButDelete, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  SecurityView view;
  return handle && account.known && ReadSecurity(handle.get(), &view) == 0 && account.Owns(view);
}

FolderStanding StandingByPath(SGW32P& state, const std::string& folder) {
  if (!SystemKeepsSecurity()) return FolderStanding::kOwnClosed;
  const RunningAccount account = ReadRunningAccount();
  ScopedHandle handle(CreateFileA(folder.c_str(), READ_CONTROL, kShareAllButDelete, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle)
    return IsMissing(GetLastError()) ? FolderStanding::kNotThere : FolderStanding::kOthers;
  SecurityView view;
  if (!account.known || ReadSecurity(handle.get(), &view) != 0 || !account.Owns(view)) {
    state.log().Log(lvl::min, cat::file, "Left alone, not this account's folder: %s",
                    folder.c_str());
    return FolderStanding::kOthers;
  }
  if (OthersMayWrite(view, account.Trusted())) return FolderStanding::kOwnOpen;
  handle.reset();
  for (const FolderEntry& entry : ListFolder(JoinPath(folder, "*"))) {
    if (!entry.IsFolder() || entry.IsLink()) continue;
    const FolderStanding below = StandingByPath(state, JoinPath(folder, entry.name));
    if (below == FolderStanding::kOwnOpen || below == FolderStanding::kOthers)
      return FolderStanding::kOwnOpen;
  }
  return FolderStanding::kOwnClosed;
}

}  // namespace vrq
