// The edits of numbered lists in a mail program's settings files ("Checker #1=...",
// "Plugin #2=..." with a "Count" in their section), on text in memory (portable; the files are
// read and written whole on Windows, system/numbered_list_files.h).
#pragma once

#include <cstddef>
#include <string>

namespace vrq {

// True when some line is a numbered entry that contains `text` (ignoring ASCII case): a "#"
// before the line's first "=" with at most four characters between them, which read as a
// number from 1 to `highest`.
bool HasNumberedEntry(const std::string& content, const std::string& text, unsigned highest);

// Removes every line that contains `text` (ignoring ASCII case) and lowers "Count" of `section`
// by the number removed when it is at least that. Returns the number of lines removed.
size_t RemoveNumberedEntryLines(std::string* content, const std::string& section,
                                const std::string& text);

// The key of entry `number` in `key_format` ("Checker #%d").
std::string NumberedKey(const std::string& key_format, unsigned number);

// Moves the entry with key number `from` to number `to` in `section`, with `value`. Only the
// line of that very key goes: "Checker #2" must not take "Checker #20" with it.
void MoveNumberedEntryLine(std::string* content, const std::string& section, unsigned from,
                           unsigned to, const std::string& value, const std::string& key_format);

// Numbers the "Count" entries of `section` 1 ... Count without gaps in their old order (numbers
// up to 999 are looked at); nothing changes when Count is 0. True when the text changed.
bool RenumberEntryLines(std::string* content, const std::string& section,
                        const std::string& key_format);

}  // namespace vrq
