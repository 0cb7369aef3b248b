#include "system/file_tree.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <new>

#include "base/path_join.h"
#include "system/handles.h"
#include "system/pending_renames.h"

namespace vrq {
namespace {

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "\\server\share\" for a UNC path, else the drive: its first two characters and "\".
std::string PathRoot(const std::string& path) {
  if (path.empty() || path[0] != '\\') return path.substr(0, 2) + "\\";
  const size_t server_end = path.find('\\', 2);
  if (server_end == std::string::npos) return path + "\\";
  const size_t share_end = path.find('\\', server_end + 1);
  return share_end == std::string::npos ? path + "\\" : path.substr(0, share_end + 1);
}

// Deleting comes first: clearing the attributes of a file that has just been swapped for a
// symbolic link would change the file it points at.
bool DeleteOneFile(const std::string& path) {
  if (DeleteFileA(path.c_str())) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(path.c_str()) != 0;
}

std::string ShortForm(const std::string& path) {
  char buffer[MAX_PATH * 2];
  const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

// MoveFileExA does its work only on the NT family: look it up, so that the program still loads
// on systems whose kernel32 lacks it.
uint32_t DeleteAtRestartOnNt(const std::string& path) {
  using MoveFileExFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);
  auto move = reinterpret_cast<MoveFileExFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "MoveFileExA")));
  if (!move) return ERROR_CALL_NOT_IMPLEMENTED;
  return move(path.c_str(), nullptr, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)
             ? 0
             : GetLastError();
}

Removal DeleteFileOrLeaveItForRestart(SGW32P& state, const std::string& path, bool fallback) {
  if (DeleteOneFile(path)) return Removal::kGone;
  return fallback && ScheduleDeleteAtRestart(state, path) == 0 ? Removal::kAtRestart
                                                                : Removal::kStays;
}

// A folder link goes with RemoveDirectoryA, a file link with DeleteFileA; both take the link
// and leave its target.
bool RemoveLink(const SGW32P& state, const std::string& path, uint32_t attributes) {
  const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path.c_str())
                                                                : DeleteFileA(path.c_str());
  if (removed) {
    state.log().Log(lvl::vrb, cat::file, "Removed link without following it: %s", path.c_str());
  } else {
    state.log().Log(lvl::min, cat::file, "Error removing link: %s, error code: 0x%08X",
                    path.c_str(), static_cast<unsigned>(GetLastError()));
  }
  return removed;
}

}  // namespace

bool FolderEntry::IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool FolderEntry::IsLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

std::vector<FolderEntry> ListFolder(const std::string& pattern) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back(FolderEntry{name, found.dwFileAttributes});
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return entries;
}

uint32_t CreateFolderPath(const std::string& path) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  if (IsFolder(path)) return 0;
  // Up to the deepest folder that exists, or the root, then down again one level at a time.
  const std::string root = PathRoot(path);
  std::vector<size_t> missing;
  size_t end = path.size();
  while (end > root.size()) {
    const std::string part = path.substr(0, end);
    if (IsFolder(part)) break;
    missing.push_back(end);
    const size_t slash = part.find_last_of('\\');
    if (slash == std::string::npos) break;
    end = slash;
  }
  // A step that fails shows in the check at the end.
  for (auto level = missing.rbegin(); level != missing.rend(); ++level)
    CreateDirectoryA(path.substr(0, *level).c_str(), nullptr);
  return IsFolder(path) ? 0 : ERROR_PATH_NOT_FOUND;
}

Removal DeleteFolderTree(SGW32P& state, const std::string& folder, bool restart_time_fallback) {
  // The listing that led here may be older than what now stands at the path: look again.
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Removal::kGone
                                                                          : Removal::kStays;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return RemoveLink(state, folder, attributes) ? Removal::kGone : Removal::kStays;

  bool something_stays = false;
  for (const FolderEntry& entry : ListFolder(JoinPath(folder, "*"))) {
    const std::string path = JoinPath(folder, entry.name);
    Removal removal;
    if (entry.IsLink())
      removal = RemoveLink(state, path, entry.attributes) ? Removal::kGone : Removal::kStays;
    else if (entry.IsFolder())
      removal = DeleteFolderTree(state, path, restart_time_fallback);
    else
      removal = DeleteFileOrLeaveItForRestart(state, path, restart_time_fallback);
    if (removal == Removal::kStays) something_stays = true;
  }
  if (RemoveDirectoryA(folder.c_str())) return Removal::kGone;
  // Empty once the restart has deleted its files: the folder can go then as well.
  if (restart_time_fallback && !something_stays && TestOsFlag(state.m_osFlags, kOsNt) &&
      ScheduleDeleteAtRestart(state, folder) == 0)
    return Removal::kAtRestart;
  return Removal::kStays;
}

uint32_t ScheduleDeleteAtRestart(SGW32P& state, const std::string& path) {
  const std::string short_path = ShortForm(path);
  uint32_t result;
  if (TestOsFlag(state.m_osFlags, kOsNt)) {
    state.log().Log(lvl::vrb, cat::file, "MoveFileEx(%s, NULL)", short_path.c_str());
    result = DeleteAtRestartOnNt(short_path);
  } else {
    const std::string line = "nul=" + short_path;
    state.log().Log(lvl::vrb, cat::file, "%s", line.c_str());
    result = InsertIniSectionLine(JoinPath(state.m_systemFolders.windows, "WININIT.INI"),
                                  "[rename]", line + "\r\n");
  }
  if (result != 0) {
    state.log().Log(lvl::min, cat::file, "Error deleting at restart: %s, error code: 0x%08X",
                    path.c_str(), static_cast<unsigned>(result));
    return result;
  }
  state.log().Log(lvl::vrb, cat::system, "Reboot set by filRenameOnReboot(%s,%s)", path.c_str(),
                  "");
  state.m_bNeedReboot = true;
  return 0;
}

uint32_t InsertIniSectionLine(const std::string& file, const std::string& header,
                              const std::string& line) {
  // Created when missing: Windows 95/98/Me keep no WININIT.INI until something is pending.
  ScopedHandle handle(CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return GetLastError();
  const DWORD size = GetFileSize(handle.get(), nullptr);
  if (size == INVALID_FILE_SIZE) return GetLastError();
  std::string text;
  try {
    text.resize(size);
    text.reserve(size + 1024);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  DWORD done = 0;
  if (size > 0 && !ReadFile(handle.get(), &text[0], size, &done, nullptr)) return GetLastError();
  if (done != size) return ERROR_READ_FAULT;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  size_t at = text.find(header);
  if (at == std::string::npos) {
    text += "\r\n" + header;
    at = text.size() - header.size();
  }
  // The line goes after the header's own line end, which a header at the very end lacks.
  size_t line_end = text.find('\n', at + header.size());
  if (line_end == std::string::npos) {
    text += "\r\n";
    line_end = text.size() - 1;
  }
  text.insert(line_end + 1, line);

  if (SetFilePointer(handle.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !WriteFile(handle.get(), text.data(), static_cast<DWORD>(text.size()), &done, nullptr))
    return GetLastError();
  return done == text.size() ? 0 : ERROR_WRITE_FAULT;
}

void RemoveTmpFiles(const SGW32P& state, const std::string& folder, bool recurse) {
  if (folder.empty()) return;
  for (const FolderEntry& entry : ListFolder(JoinPath(folder, "*"))) {
    const std::string path = JoinPath(folder, entry.name);
    if (entry.IsFolder()) {
      if (recurse && !entry.IsLink()) RemoveTmpFiles(state, path, true);
      continue;
    }
    const size_t dot = entry.name.find_last_of('.');
    if (dot == std::string::npos || entry.name.compare(dot + 1, 3, "tmp") != 0) continue;
    if (IsPendingRenameInSystem(state, path)) continue;
    state.log().Log(lvl::dbg, cat::file, "Removing temporary file: %s", path.c_str());
    DeleteOneFile(path);
  }
}

}  // namespace vrq
