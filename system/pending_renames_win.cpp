#include "system/reboot_moves.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/path_join.h"
#include "system/handles.h"
#include "system/short_paths.h"

namespace vrq {
namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string UpperName(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  return Upper(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Whether a listed path can name the file called `name` (in capitals): only when it ends in
// that name or in a generated short name, which always holds a "~". Short forms cost Windows a
// folder search for every component of the path, and the installation asks for hundreds of
// files, so they are worked out only for the entries that pass.
bool MayName(const std::string& listed, const std::string& name) {
  const std::string last = UpperName(listed);
  return last == name || last.find('~') != std::string::npos;
}

bool PendingInRegistry(const std::string& path) {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager") != 0)
    return false;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key.get(), "PendingFileRenameOperations", nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return false;
  std::vector<char> data(size + 2, '\0');
  if (RegQueryValueExA(key.get(), "PendingFileRenameOperations", nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return false;

  const std::string name = UpperName(path);
  std::string native;  // worked out at the first entry that may name the file
  // Entries come in pairs, source then destination; a deletion's destination is empty, so
  // the list is walked by its size, not up to the first empty entry.
  bool is_source = true;
  for (const char* entry = data.data(); entry < data.data() + size; is_source = !is_source) {
    const std::string text = entry;
    entry += text.size() + 1;
    if (!is_source || text.empty() || !MayName(text, name)) continue;
    // Our own entries hold the short form; other programs' may hold the path as they had it.
    if (native.empty()) native = "\\??\\" + Upper(ShortForm(path));
    const std::string upper = Upper(text);
    if (upper == native || upper == "\\??\\" + Upper(path) || upper == Upper(path)) return true;
  }
  return false;
}

bool PendingInWininit(const SGW32P& state, const std::string& path) {
  const std::string wininit = JoinPath(state.m_systemFolders.windows, "WININIT.INI");
  ScopedHandle file(CreateFileA(wininit.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  std::string text(32768, '\0');
  DWORD read = 0;
  if (!ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &read, nullptr)) return false;
  text.resize(read);
  if (!text.empty() && text.back() == 26) text.pop_back();
  text = Upper(text);
  return text.find("=" + Upper(ShortForm(path))) != std::string::npos ||
         text.find(Upper(path)) != std::string::npos;
}

bool PendingInLists(const RestartLists& lists, const std::string& path) {
  const std::string name = UpperName(path);
  std::vector<std::string> forms;  // worked out at the first entry that may name the file
  const auto names_file = [&](const std::string& listed) {
    if (!MayName(listed, name)) return false;
    if (forms.empty()) forms = PathForms(path);
    return AnyFormIs(forms, listed);
  };
  for (const RestartMove& move : lists.moves)
    if (names_file(move.destination)) return true;
  for (const std::string& deletion : lists.deletions)
    if (names_file(deletion)) return true;
  return false;
}

}  // namespace

bool IsPendingRename(const SGW32P& state, const std::string& path, bool ask_system) {
  if (!ask_system) return PendingInLists(state.m_restartLists, path);
  return TestOsFlag(state.m_osFlags, kOsNt) ? PendingInRegistry(path)
                                             : PendingInWininit(state, path);
}

}  // namespace vrq
