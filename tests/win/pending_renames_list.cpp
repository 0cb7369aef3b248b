#include "tests/win/pending_renames_list.h"

#include <windows.h>

#include "system/handles.h"

namespace vrq {
namespace test {
namespace {

constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

bool Read(std::vector<char>* data) {
  RegKey key;
  DWORD size = 0;
  if (key.Open(HKEY_LOCAL_MACHINE, kSessionManager) != 0 ||
      RegQueryValueExA(key.get(), kPendingValue, nullptr, nullptr, nullptr, &size) != 0)
    return false;
  data->assign(size, '\0');
  return RegQueryValueExA(key.get(), kPendingValue, nullptr, nullptr,
                          reinterpret_cast<BYTE*>(data->data()), &size) == 0;
}

}  // namespace

std::string UpperCase(std::string text) {
  if (!text.empty()) CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

std::string ShortPathOf(const std::string& path) {
  char buffer[MAX_PATH * 2];
  const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

PendingRenames::PendingRenames() { present_ = Read(&saved_); }

PendingRenames::~PendingRenames() {
  if (!restore_) return;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != 0) return;
  if (present_)
    RegSetValueExA(key, kPendingValue, 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(saved_.data()), static_cast<DWORD>(saved_.size()));
  else
    RegDeleteValueA(key, kPendingValue);
  RegCloseKey(key);
}

std::vector<std::string> PendingRenames::Sources() const {
  std::vector<char> data;
  std::vector<std::string> sources;
  if (!Read(&data)) return sources;
  bool is_source = true;
  for (size_t at = 0; at < data.size(); is_source = !is_source) {
    const std::string entry = data.data() + at;
    at += entry.size() + 1;
    if (is_source && !entry.empty()) sources.push_back(UpperCase(entry));
  }
  return sources;
}

std::vector<std::string> PendingRenames::SourcesAtOrBelow(const std::string& folder) const {
  const std::string forms[] = {"\\??\\" + UpperCase(folder),
                               "\\??\\" + UpperCase(ShortPathOf(folder))};
  std::vector<std::string> found;
  for (const std::string& source : Sources())
    for (const std::string& form : forms)
      if (source == form || source.compare(0, form.size() + 1, form + "\\") == 0) {
        found.push_back(source);
        break;
      }
  return found;
}

}  // namespace test
}  // namespace vrq
