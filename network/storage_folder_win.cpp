#include "network/storage_folder.h"

#include <windows.h>

#include <vector>

#include "base/path_join.h"
#include "system/access_lists.h"
#include "system/file_tree.h"
#include "system/own_folder_removal_win.h"
#include "system/running_account_win.h"

namespace vrq {
namespace {

constexpr char kFolderPrefix[] = "_rx_proI.tm~";
// Held open without delete sharing for the run's lifetime: a folder whose lock file cannot be
// deleted belongs to a run that is still going.
constexpr char kLockFileName[] = "vrq_run.lock";

std::string EnvironmentFolder(const char* name) {
  char raw[MAX_PATH * 2], expanded[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableA(name, raw, sizeof raw);
  if (n == 0 || n >= sizeof raw) return std::string();
  n = ExpandEnvironmentStringsA(raw, expanded, sizeof expanded);
  return n > 0 && n <= sizeof expanded ? std::string(expanded) : std::string(raw);
}

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool BelongsToALiveRun(const std::string& folder) {
  const std::string lock = JoinPath(folder, kLockFileName);
  if (GetFileAttributesA(lock.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  return !DeleteFileA(lock.c_str()) && GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

std::vector<uint8_t> StorageFolderDescriptor() {
  const RunningAccount account = ReadRunningAccount();
  if (!account.known || !account.elevated) return {};
  return PrivateFolderDescriptor({account.user, LocalSystemSid(), AdministratorsSid()});
}

std::string SystemTempFolder() {
  std::string folder = EnvironmentFolder("TEMP");
  if (folder.empty()) folder = EnvironmentFolder("TMP");
  if (folder.empty()) folder = "C:\\TEMP";
  if (!IsFolder(folder)) {
    folder = "C:\\TEMP";
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  return folder;
}

void RemoveStorageFolders(SGW32P& state, bool restart_time_fallback) {
  const std::string temp = SystemTempFolder();
  for (const FolderEntry& entry : ListFolder(JoinPath(temp, std::string(kFolderPrefix) + "*"))) {
    if (!entry.IsFolder()) continue;
    const std::string folder = JoinPath(temp, entry.name);
    // A link of that name is no run's folder; the lock check would already reach through it.
    // Another account's folder is not looked into at all.
    if (!entry.IsLink() && (!OwnedByThisAccount(folder) || BelongsToALiveRun(folder))) continue;
    DeleteFolderTree(state, folder, restart_time_fallback);
  }
}

uint32_t StorageFolder::Create() {
  if (!state_.m_strStorageFolder.empty()) return 0;
  RemoveStorageFolders(state_, false);

  const std::string temp = SystemTempFolder();
  const uint32_t parent = CreateFolderPath(temp);
  if (parent != 0) return parent;
  // The C runtime's temporary-name rule: the thread's number in the last five places, a letter
  // before them that moves on while the name is taken. Only a folder that this run's own
  // CreateDirectoryA made is used: one that someone else made meanwhile is taken too.
  char digits[8];
  wsprintfA(digits, "%05lu", GetCurrentThreadId() % 100000);
  // An elevated run's folder is closed to the users who may add entries to the Temp folder,
  // whose rights it would otherwise inherit.
  std::vector<uint8_t> descriptor = StorageFolderDescriptor();
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor.data(), FALSE};
  SECURITY_ATTRIBUTES* attributes = descriptor.empty() ? nullptr : &security;
  std::string folder;
  for (char letter = 'a'; letter <= 'z' && folder.empty(); ++letter) {
    const std::string candidate = JoinPath(temp, std::string(kFolderPrefix) + letter + digits);
    if (CreateDirectoryA(candidate.c_str(), attributes)) {
      folder = candidate;
    } else {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return error;
    }
  }
  if (folder.empty()) return ERROR_FILE_EXISTS;

  lock_.reset(CreateFileA(JoinPath(folder, kLockFileName).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!lock_) {
    // Without its lock the folder would look like an ended run's to the next run's clean-up.
    const DWORD error = GetLastError();
    RemoveDirectoryA(folder.c_str());
    return error;
  }
  state_.m_strStorageFolder = folder;
  cleanup_registered_ = true;
  program_folder_at_creation_ = state_.m_strProgramFolder;
  return 0;
}

StorageFolder::~StorageFolder() {
  if (!cleanup_registered_) return;
  lock_.reset();
  RemoveStorageFolders(state_, true);
  RemoveTmpFiles(state_, program_folder_at_creation_, true);
}

}  // namespace vrq
