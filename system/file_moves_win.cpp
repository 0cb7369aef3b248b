#include "system/file_moves.h"

#include <windows.h>

#include "base/path_join.h"
#include "system/file_tree.h"
#include "system/reboot_moves.h"
#include "system/shared_dlls.h"
#include "system/short_paths.h"
#include "system/temporary_names.h"

namespace vrq {
namespace {

PlacingHold g_placing_hold = nullptr;

void Hold(const char* destination, const std::string& temp) {
  if (g_placing_hold) g_placing_hold(destination, temp);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A failed call's error; never 0, which would read as success.
uint32_t LastError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_ACCESS_DENIED;
}

// Deleting comes first and the attributes are cleared only when they stood in the way: clearing
// those of a file that has just been swapped for a link would change the file it points at.
uint32_t DeleteNow(const std::string& path, bool clear_attributes) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  const bool folder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  auto remove = [&] {
    return folder ? RemoveDirectoryA(path.c_str()) : DeleteFileA(path.c_str());
  };
  if (remove()) return 0;
  uint32_t error = LastError();
  if (error == ERROR_ACCESS_DENIED && clear_attributes &&
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    if (remove()) return 0;
    error = LastError();
  }
  return error;
}



// A destination that got its content now must not get an older one at the restart.
void ForgetMoveTo(SGW32P& state, const std::string& destination) {
  RestartLists& lists = state.m_restartLists;
  if (lists.committed) return;
  RestartMove* pending = FindMoveTo(lists, PathForms(destination));
  if (!pending) return;
  DeleteFileA(pending->source.c_str());
  lists.moves.erase(lists.moves.begin() + (pending - lists.moves.data()));
}

// Schedules the move of the new content onto the destination. When this run already waits to
// replace the destination, the newest content takes that move's place, and the content it
// supersedes goes, so that one move of the newest content remains.
uint32_t ReplaceAtRestart(SGW32P& state, const std::string& temp, const std::string& destination) {
  RestartLists& lists = state.m_restartLists;
  RestartMove* pending = lists.committed ? nullptr : FindMoveTo(lists, PathForms(destination));
  if (!pending) return ScheduleAtReboot(state, temp, destination.c_str());
  const std::string superseded = pending->source;
  pending->source = ShortForm(temp);
  if (DeleteFileA(superseded.c_str())) return 0;
  return ScheduleAtReboot(state, superseded, nullptr);
}

RemovalResult RenameOnReboot(SGW32P& state, const std::string& source, const char* destination,
                             bool allow_restart_time, bool only_restart_time,
                             bool clear_attributes) {
  SetupLog& log = state.log();
  if (!FileOrFolderExists(source)) return {ERROR_FILE_NOT_FOUND, Removal::kGone};
  if (clear_attributes && destination) {
    // Only what stands in the way: a failure shows in the move below.
    SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(destination, FILE_ATTRIBUTE_NORMAL);
  }
  const uint32_t folder = destination ? CreateFolderPath(FolderOfPath(destination)) : 0;

  uint32_t failure = ERROR_INVALID_PARAMETER;  // nothing tried: only restart-time work asked
  // The new content beside the destination; a run killed while it waits there leaves it to
  // the next run's clean-up (system/temporary_files.h).
  TemporaryFile temp;
  std::string beside;  // its path, once the content is there
  if (!only_restart_time) {
    if (destination) {
      // Deleting the destination and then moving the source there would lose the old file when
      // the move fails, and leave a part of the new one when the run is killed while a move
      // across volumes copies. The content goes beside the destination first and then takes its
      // place in one rename, so that the destination always holds a whole file.
      failure = TemporaryNameBeside(destination, &temp);
      if (failure == 0) {
        if (MoveFileA(source.c_str(), temp.path().c_str())) {
          beside = temp.path();
          Hold(destination, beside);
        } else {
          failure = LastError();
        }
      }
      if (failure == 0) failure = ReplaceByRename(beside, destination);
      if (failure == 0) {
        log.Log(lvl::nrm, cat::file, "Direct move of file: %s", destination);
        ForgetMoveTo(state, destination);
        return {folder, Removal::kGone};
      }
      log.Log(lvl::nrm, cat::file, "Error direct moving file: %s", destination);
    } else {
      failure = DeleteNow(source, clear_attributes);
      if (failure == 0) {
        log.Log(lvl::nrm, cat::file, "Direct delete of file: %s", source.c_str());
        return {0, Removal::kGone};
      }
    }
  }
  log.Log(lvl::dbg, cat::file, "filRenameOnReboot:!bSuccess");
  if (!allow_restart_time) {
    // The caller keeps its file when nothing else is to happen to it.
    if (!beside.empty()) MoveFileA(beside.c_str(), source.c_str());
    return {failure, Removal::kStays};
  }

  log.Log(lvl::dbg, cat::file, "filRenameOnReboot:bOnReboot");
  uint32_t scheduled = 0;
  if (destination) {
    // A destination folder that could not be made is what the caller must hear of.
    if (beside.empty()) {
      if (const uint32_t error = TemporaryNameBeside(destination, &temp))
        return {folder ? folder : error, Removal::kStays};
      if (!MoveFileA(source.c_str(), temp.path().c_str()))
        return {folder ? folder : LastError(), Removal::kStays};
      beside = temp.path();
      Hold(destination, beside);
    }
    // Until the run's end hands the move to Windows, only the record names the file.
    scheduled = ReplaceAtRestart(state, beside, destination);
  } else {
    // Windows deletes no read-only file at its restart.
    if (clear_attributes) SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!IsPendingRename(state, source, false))
      scheduled = ScheduleAtReboot(state, source, nullptr);
  }
  if (scheduled != 0) return {scheduled, Removal::kStays};
  if (folder == 0) {
    log.Log(lvl::vrb, cat::system, "Reboot set by filRenameOnReboot(%s,%s)", source.c_str(),
            destination ? destination : "");
    state.m_bNeedReboot = true;
  }
  return {folder, Removal::kAtRestart};
}

}  // namespace

// The names GetTempFileNameA would make (the destination's first three characters and four hex
// digits, counted on from the clock), but recorded before the file is made, which that call
// cannot do. The file is made to claim the name and goes again at once, so that the new content
// can be moved there.
uint32_t CreateFileBeside(const std::string& destination, TemporaryFile* temp, ScopedHandle* file) {
  const std::string name = NameOf(destination);
  const unsigned first = GetTickCount();
  return temp->Create(
      FolderOfPath(destination),
      [&](unsigned n) { return BesideName(name, (first + n) % 0xFFFF + 1); }, 0xFFFF,
      [&](const std::string& path) -> uint32_t {
        file->reset(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        return *file ? 0 : LastError();
      });
}

uint32_t TemporaryNameBeside(const std::string& destination, TemporaryFile* temp) {
  ScopedHandle file;
  if (const uint32_t error = CreateFileBeside(destination, temp, &file)) return error;
  file.reset();
  return DeleteFileA(temp->path().c_str()) ? 0 : LastError();
}

void SetPlacingHold(PlacingHold hold) { g_placing_hold = hold; }

// Puts `from` in the place of `to` in one rename where Windows can (MoveFileExA, looked up:
// the NT family only); Windows 95/98/Me have no such call and get a deletion and a rename.
// Both are on one volume, so nothing is copied. 0 or the error; on failure `to` is untouched.
uint32_t ReplaceByRename(const std::string& from, const std::string& to) {
  using MoveFileExFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);
  static const auto move_ex = reinterpret_cast<MoveFileExFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "MoveFileExA")));
  if (move_ex && move_ex(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  if (move_ex && GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return LastError();
  if (FileOrFolderExists(to) && !DeleteFileA(to.c_str())) return LastError();
  return MoveFileA(from.c_str(), to.c_str()) ? 0 : LastError();
}

bool FileOrFolderExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ||
         GetLastError() == ERROR_ACCESS_DENIED;
}

uint32_t filRenameOnReboot(SGW32P& state, const std::string& source, const char* destination,
                           bool allow_restart_time, bool only_restart_time,
                           bool clear_attributes) {
  return RenameOnReboot(state, source, destination, allow_restart_time, only_restart_time,
                        clear_attributes)
      .code;
}

RemovalResult RemoveFileTellingHow(SGW32P& state, const std::string& path, bool clear_attributes,
                                   bool allow_restart_time, bool only_restart_time) {
  if (!FileOrFolderExists(path)) return {};
  if (GetSharedCount(path) > 0) {
    state.log().LogJoined(lvl::vrb, cat::file, "Ignoring remove shared file:", path);
    return {0, Removal::kStays};
  }
  return RenameOnReboot(state, path, nullptr, allow_restart_time, only_restart_time,
                        clear_attributes);
}

uint32_t RemoveFile(SGW32P& state, const std::string& path, bool clear_attributes,
                    bool allow_restart_time, bool only_restart_time) {
  RemoveFileTellingHow(state, path, clear_attributes, allow_restart_time, only_restart_time);
  return 0;
}

}  // namespace vrq
