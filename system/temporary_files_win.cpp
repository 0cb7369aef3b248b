#include "system/temporary_files.h"

#include <windows.h>

#include <vector>

#include "base/path_join.h"
#include "system/file_moves.h"
#include "system/handles.h"
#include "system/reboot_moves.h"
#include "system/temporary_names.h"

namespace vrq {
namespace {

// What the record is worth to a run: at most this many paths are looked at in one run.
constexpr DWORD kMostRecords = 4096;

class Record {
 public:
  explicit Record(bool write) {
    if (write)
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTemporaryFilesKey, 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
    else
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTemporaryFilesKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                    &key_);
  }
  ~Record() {
    if (key_) RegCloseKey(key_);
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  bool Holds(const std::string& path) const {
    return key_ && RegQueryValueExA(key_, path.c_str(), nullptr, nullptr, nullptr, nullptr) ==
                       ERROR_SUCCESS;
  }
  void Add(const std::string& path) const {
    const DWORD owner = GetCurrentProcessId();
    if (key_)
      RegSetValueExA(key_, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&owner),
                     sizeof owner);
  }
  void Remove(const std::string& path) const {
    if (key_) RegDeleteValueA(key_, path.c_str());
  }
  // Each recorded path with the process that made it (0 when the data is not a process id).
  std::vector<std::pair<std::string, DWORD>> Entries() const {
    std::vector<std::pair<std::string, DWORD>> entries;
    if (!key_) return entries;
    for (DWORD index = 0; index < kMostRecords; ++index) {
      char name[1024];
      DWORD name_size = sizeof name, type = 0, owner = 0, size = sizeof owner;
      const LONG result = RegEnumValueA(key_, index, name, &name_size, nullptr, &type,
                                        reinterpret_cast<BYTE*>(&owner), &size);
      if (result == ERROR_NO_MORE_ITEMS) break;
      // A value too long for either buffer is none of ours: it stays as it is.
      if (result != ERROR_SUCCESS) continue;
      entries.emplace_back(std::string(name, name_size),
                           type == REG_DWORD && size == sizeof owner ? owner : 0);
    }
    return entries;
  }

 private:
  HKEY key_ = nullptr;
};

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A process that cannot be opened for want of rights runs (another account's); one that
// cannot be opened at all has ended. This process itself made nothing yet: an entry of its id
// is an ended process's whose id came round again.
bool StillRuns(DWORD process_id) {
  if (process_id == 0 || process_id == GetCurrentProcessId()) return false;
  ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  return GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

}  // namespace

TemporaryFile::~TemporaryFile() { LetGo(); }

void TemporaryFile::LetGo() {
  if (!path_.empty() && !FileOrFolderExists(path_)) Record(false).Remove(path_);
  path_.clear();
}

uint32_t TemporaryFile::Create(const std::string& folder,
                               const std::function<std::string(unsigned)>& name_for,
                               unsigned names,
                               const std::function<uint32_t(const std::string&)>& create) {
  LetGo();
  const Record record(true);
  for (unsigned n = 0; n < names; ++n) {
    const std::string path = JoinPath(folder, name_for(n));
    // Only a path that nothing stands at is recorded: the next run deletes what the record
    // names, and it must never name somebody else's file.
    if (FileOrFolderExists(path) || record.Holds(path)) continue;
    record.Add(path);
    const uint32_t error = create(path);
    if (error == 0) {
      path_ = path;
      return 0;
    }
    record.Remove(path);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_FILE_EXISTS;
}

void RemoveLeftoverTemporaryFiles(SGW32P& state) {
  const Record record(false);
  SetupLog& log = state.log();
  for (const auto& entry : record.Entries()) {
    const std::string& path = entry.first;
    if (StillRuns(entry.second)) continue;
    // Only a name of the form the engine makes is deleted: a record pointing elsewhere
    // (C:\Windows\explorer.exe, say) was not written by the engine, and the file stays.
    if (!IsOwnTemporaryName(NameOf(path))) {
      log.Log(lvl::nrm, cat::file, "Not a temporary file of this program, left alone: %s",
              path.c_str());
    } else if (!FileOrFolderExists(path)) {
      // Moved into place or deleted before the record was: nothing to do.
    } else if (IsPendingRename(state, path, true)) {
      log.Log(lvl::vrb, cat::file, "Temporary file waits for the restart: %s", path.c_str());
    } else if (DeleteFileA(path.c_str())) {
      log.Log(lvl::nrm, cat::file, "Removed temporary file left by an earlier run: %s",
              path.c_str());
    } else {
      log.Log(lvl::nrm, cat::file, "Temporary file left by an earlier run stays: %s (0x%08X)",
              path.c_str(), static_cast<unsigned>(GetLastError()));
      continue;
    }
    record.Remove(path);
  }
}

}  // namespace vrq
