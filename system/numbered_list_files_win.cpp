// The mail program's folder belongs to the user, and the engine that edits these files may run
// elevated: a fixed working name there (say "temp.ini") could be a link the user planted,
// sending the engine's write anywhere. The new text therefore goes through a fresh name of the
// run's own beside the file, made only where nothing stood (system/whole_file.h), and is
// renamed over the file.
#include "system/numbered_list_files.h"

#include <windows.h>

#include <functional>

#include "base/path_join.h"
#include "system/handles.h"
#include "system/numbered_lists.h"
#include "system/text_edits.h"
#include "system/whole_file.h"

namespace vrq {
namespace {

constexpr uint32_t kCannotOpen = ERROR_FILE_NOT_FOUND;  // 2, whatever kept the file shut

uint32_t LastError(uint32_t otherwise) {
  const DWORD error = GetLastError();
  return error ? error : otherwise;
}

struct ReadResult {
  bool opened = false;
  uint32_t error = 0;  // of opening or reading
};

ReadResult ReadWhole(const std::string& path, std::string* text) {
  text->clear();
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {false, LastError(ERROR_OPEN_FAILED)};
  char buffer[16384];
  for (;;) {
    DWORD done = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &done, nullptr))
      return {true, LastError(ERROR_READ_FAULT)};
    if (done == 0) return {true, 0};
    text->append(buffer, done);
  }
}

// Reads `folder`\`file`, lets `edit` change the text (true when it did) and puts the new text in
// place. 2 when the file cannot be opened; the error of reading or replacing it; else 0.
uint32_t EditWhole(const std::string& folder, const std::string& file,
                   const std::function<bool(std::string*)>& edit) {
  const std::string path = JoinPath(folder, file);
  std::string text;
  const ReadResult read = ReadWhole(path, &text);
  if (!read.opened) return kCannotOpen;
  if (read.error) return read.error;
  if (!edit(&text)) return 0;
  return ReplaceFileContent(path, reinterpret_cast<const uint8_t*>(text.data()), text.size())
      .code;
}

}  // namespace

uint32_t FindNumberedEntry(const std::string& path, const std::string& text, unsigned highest) {
  std::string content;
  const ReadResult read = ReadWhole(path, &content);
  if (!read.opened && (read.error == ERROR_FILE_NOT_FOUND || read.error == ERROR_PATH_NOT_FOUND))
    return kNumberedEntryNotFound;
  if (read.error) return kNumberedEntryReadError;
  return HasNumberedEntry(content, text, highest) ? kNumberedEntryFound : kNumberedEntryNotFound;
}

uint32_t RemoveNumberedEntries(const std::string& folder, const std::string& file,
                               const std::string& section, const std::string& text) {
  return EditWhole(folder, file, [&](std::string* content) {
    return RemoveNumberedEntryLines(content, section, text) > 0;
  });
}

uint32_t RenumberEntries(const std::string& folder, const std::string& file,
                         const std::string& section, const std::string& key_format) {
  return EditWhole(folder, file, [&](std::string* content) {
    return RenumberEntryLines(content, section, key_format);
  });
}

uint32_t MoveNumberedEntry(const std::string& folder, const std::string& file,
                           const std::string& section, unsigned from, unsigned to,
                           const std::string& value, const std::string& key_format) {
  return EditWhole(folder, file, [&](std::string* content) {
    MoveNumberedEntryLine(content, section, from, to, value, key_format);
    return true;
  });
}

uint32_t RemoveLinesWith(const std::string& folder, const std::string& file,
                         const std::string& text) {
  return EditWhole(folder, file, [&](std::string* content) {
    return RemoveLinesContainingText(content, AsciiUpper(text)) > 0;
  });
}

}  // namespace vrq
