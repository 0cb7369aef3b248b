#include "update/program_installer_stock.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "system/handles.h"
#include "system/reboot_moves.h"

namespace vrq {
namespace {

// File names compare as Windows compares them in the ANSI code page's ASCII letters; the second
// byte of a double-byte character is left as it is.
std::string Folded(const std::string& text) {
  std::string folded = text;
  for (size_t i = 0; i < folded.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(folded[i]);
    if (IsDBCSLeadByte(c) && i + 1 < folded.size()) {
      ++i;
      continue;
    }
    if (c >= 'a' && c <= 'z') folded[i] = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

// As the system's own list check takes the last part of a path.
std::string UpperName(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

}  // namespace

bool FolderNames::Exists(const std::string& path) {
  const std::string folder_path = FolderOfPath(path);
  const size_t slash = path.find_last_of('\\');
  if (folder_path.empty() || slash == std::string::npos || changed_.count(Folded(path)))
    return FileExists(path);
  const auto found = folders_.find(Folded(folder_path));
  Folder* folder = found == folders_.end() ? nullptr : &found->second;
  if (!folder) {
    folder = &folders_[Folded(folder_path)];
    WIN32_FIND_DATAA data;
    const HANDLE search = FindFirstFileA(JoinPath(folder_path, "*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
      // No folder, or nothing in it: nothing is there. Any other failure tells nothing.
      const DWORD error = GetLastError();
      folder->missing = error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND;
    } else {
      folder->listed = true;
      do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        folder->names.insert(Folded(data.cFileName));
        if (data.cAlternateFileName[0]) folder->names.insert(Folded(data.cAlternateFileName));
      } while (FindNextFileA(search, &data));
      FindClose(search);
    }
  }
  if (folder->listed) return folder->names.count(Folded(path.substr(slash + 1))) != 0;
  return folder->missing ? false : FileExists(path);
}

void FolderNames::Changed(const std::string& path) { changed_.insert(Folded(path)); }

WindowsPendingRenames::WindowsPendingRenames(const SGW32P& state) : state_(state) {
  if (!TestOsFlag(state.m_osFlags, kOsNt)) {
    // WININIT.INI is searched as text: without one nothing waits.
    ask_always_ = FileExists(JoinPath(state.m_systemFolders.windows, "WININIT.INI"));
    return;
  }
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager") != 0)
    return;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key.get(), "PendingFileRenameOperations", nullptr, &type, nullptr,
                       &size) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return;
  std::vector<char> data(size + 2, '\0');
  if (RegQueryValueExA(key.get(), "PendingFileRenameOperations", nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
    ask_always_ = true;  // it changed between the two reads: ask about each path
    return;
  }
  // Entries come in pairs, source then destination (empty for a deletion).
  bool is_source = true;
  for (const char* entry = data.data(); entry < data.data() + size; is_source = !is_source) {
    const std::string text = entry;
    entry += text.size() + 1;
    if (is_source && !text.empty()) names_.push_back(UpperName(text));
  }
}

bool WindowsPendingRenames::IsPending(const std::string& path) const {
  if (!ask_always_) {
    const std::string name = UpperName(path);
    const bool may_name = std::any_of(names_.begin(), names_.end(), [&](const std::string& listed) {
      return listed == name || listed.find('~') != std::string::npos;
    });
    if (!may_name) return false;
  }
  return IsPendingRename(state_, path, true);
}

}  // namespace vrq
