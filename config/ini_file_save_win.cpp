// IniFile's writing, with the engine's file replacement (system/whole_file.h).
#include <windows.h>

#include <string>

#include "config/ini_file.h"
#include "config/ini_save_hold.h"
#include "system/handles.h"
#include "system/whole_file.h"

namespace vrq {
namespace {

IniSaveHold g_hold = nullptr;

uint32_t LastError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_READ_FAULT;
}

// The file's bytes; a missing file is empty. A file that is there but cannot be read is an
// error: writing the changes alone would lose the rest of it.
uint32_t ReadExisting(const std::string& path, std::string* text) {
  text->clear();
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : LastError();
  }
  char buffer[16384];
  for (;;) {
    DWORD done = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &done, nullptr)) return LastError();
    if (done == 0) return 0;
    text->append(buffer, done);
  }
}

}  // namespace

void SetIniSaveHold(IniSaveHold hold) { g_hold = hold; }

uint32_t IniFile::Write(const std::vector<IniChange>& changes) const {
  std::string text;
  if (const uint32_t error = ReadExisting(path_, &text)) return error;
  text = ApplyIniChanges(text, changes);
  FileWriter write = WriteFile;
  if (g_hold) {
    const IniSaveHold hold = g_hold;
    const std::string path = path_;
    write = [hold, path](HANDLE file, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED) {
      const DWORD half = size / 2;
      DWORD first = 0, second = 0;
      if (!WriteFile(file, data, half, &first, nullptr)) return FALSE;
      hold(path);
      if (!WriteFile(file, static_cast<const char*>(data) + half, size - half, &second, nullptr))
        return FALSE;
      *done = first + second;
      return TRUE;
    };
  }
  return ReplaceFileContent(path_, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                            write)
      .code;
}

}  // namespace vrq
