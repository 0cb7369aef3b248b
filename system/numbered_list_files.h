// The numbered lists of a mail program's settings files (system/numbered_lists.h), edited in
// the files: each file is read whole and its new text takes its place in one rename.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

constexpr uint32_t kNumberedEntryNotFound = 0;
constexpr uint32_t kNumberedEntryFound = 18;
constexpr uint32_t kNumberedEntryReadError = 1006;

// kNumberedEntryFound when a numbered entry from 1 to `highest` in the file contains `text`
// (ignoring case); kNumberedEntryNotFound also for a missing file (a list not started yet);
// kNumberedEntryReadError for a file that is there but cannot be read.
uint32_t FindNumberedEntry(const std::string& path, const std::string& text, unsigned highest);

// Removes every line of `folder`\`file` containing `text` and lowers "Count" of `section` by the
// number removed. 2 when the file cannot be opened; the error of reading or replacing it
// (the file then stays as it was); else 0.
uint32_t RemoveNumberedEntries(const std::string& folder, const std::string& file,
                               const std::string& section, const std::string& text);

// Numbers the entries of `section` 1 ... Count without gaps, in their old order; `key_format`
// is "Checker #%d" or the like. Results as RemoveNumberedEntries.
uint32_t RenumberEntries(const std::string& folder, const std::string& file,
                         const std::string& section, const std::string& key_format);

// Gives the entry numbered `from` the number `to` with `value`. Results as
// RemoveNumberedEntries.
uint32_t MoveNumberedEntry(const std::string& folder, const std::string& file,
                           const std::string& section, unsigned from, unsigned to,
                           const std::string& value, const std::string& key_format);

// Removes every line containing `text` (ignoring case). Results as RemoveNumberedEntries.
uint32_t RemoveLinesWith(const std::string& folder, const std::string& file,
                         const std::string& text);

}  // namespace vrq
