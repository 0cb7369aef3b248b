/*
 * Edits numbered-list sections of INI text held in memory. Lines are split with their line ends
 * kept, so kept lines join back byte for byte. Entries are recognized either by a "#number="
 * pattern or by an exact key under their section's header. Count is read through IniText and
 * written back through ApplyIniChanges. Renumbering walks the numbers 1 to 999 and moves each
 * entry it finds down to the next free number.
 */
#include "system/numbered_lists.h"

#include <cstdio>
#include <vector>

#include "config/ini_edits.h"
#include "config/ini_text.h"
#include "system/text_edits.h"

namespace vrq {
namespace {

// The highest entry number RenumberEntryLines looks at.
constexpr unsigned kHighestNumber = 999;

std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  // Trailing line ends are cut as well as blanks, so a line's "\r\n" never reaches the result.
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// Each line with its line end; the last may lack one.
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < content.size()) {
    const size_t end = content.find('\n', begin);
    // A final line without '\n' runs to the end of the text; empty content gives no lines.
    const size_t next = end == std::string::npos ? content.size() : end + 1;
    lines.push_back(content.substr(begin, next - begin));
    begin = next;
  }
  return lines;
}

bool IsNumberedEntry(const std::string& line, unsigned highest) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  // In "Checker #12=x" the '#' is at 8 and the '=' at 11, which leaves two characters between
  // them.
  const size_t hash = line.rfind('#', equals);
  if (hash == std::string::npos || equals - hash - 1 > 4) return false;
  unsigned number = 0;
  // Digits are read up to the first non-digit, so "#3a=" counts as 3; no digits reads as 0, which
  // is rejected.
  for (size_t i = hash + 1; i < equals && line[i] >= '0' && line[i] <= '9'; ++i)
    number = number * 10 + static_cast<unsigned>(line[i] - '0');
  return number != 0 && number <= highest;
}

// "[name]" with the name compared ignoring case and surrounding blanks.
bool IsHeaderOf(const std::string& line, const std::string& section) {
  const std::string trimmed = Trimmed(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return false;
  const size_t close = trimmed.find(']');
  if (close == std::string::npos) return false;
  return AsciiUpper(Trimmed(trimmed.substr(1, close - 1))) == AsciiUpper(section);
}

unsigned CountOf(const std::string& content, const std::string& section) {
  // A missing section or Count reads as 0.
  return IniText(content).GetUnsigned(section.c_str(), "Count", 0);
}

}  // namespace

bool HasNumberedEntry(const std::string& content, const std::string& text, unsigned highest) {
  const std::string upper_text = AsciiUpper(text);
  // The text may stand anywhere in the line, key or value; both sides are upper-cased.
  for (const std::string& line : Lines(content))
    if (IsNumberedEntry(line, highest) && AsciiUpper(line).find(upper_text) != std::string::npos)
      return true;
  return false;
}

size_t RemoveNumberedEntryLines(std::string* content, const std::string& section,
                                const std::string& text) {
  // Matching lines go wherever they stand, inside the section or not.
  const size_t removed = RemoveLinesContainingText(content, AsciiUpper(text));
  if (removed == 0) return 0;
  const unsigned count = CountOf(*content, section);
  // Count 3 with 2 removed becomes 1; Count 1 with 2 removed stays 1.
  if (count >= removed)
    *content = ApplyIniChanges(*content, {{section, "Count", std::to_string(count - removed)}});
  return removed;
}

std::string NumberedKey(const std::string& key_format, unsigned number) {
  char key[256];
  // A key longer than 255 characters is cut off by snprintf.
  std::snprintf(key, sizeof key, key_format.c_str(), number);
  return key;
}

void MoveNumberedEntryLine(std::string* content, const std::string& section, unsigned from,
                           unsigned to, const std::string& value, const std::string& key_format) {
  const std::string old_key = AsciiUpper(NumberedKey(key_format, from));
  std::string kept;
  bool inside = false;
  for (const std::string& line : Lines(*content)) {
    // Each header line switches inside on or off, so only keys of `section` are compared.
    if (Trimmed(line).compare(0, 1, "[") == 0) inside = IsHeaderOf(line, section);
    const size_t equals = line.find('=');
    // Every line with exactly the old key is dropped, duplicates included; then ApplyIniChanges
    // writes the value under the new key.
    if (inside && equals != std::string::npos &&
        AsciiUpper(Trimmed(line.substr(0, equals))) == old_key)
      continue;
    kept += line;
  }
  *content = ApplyIniChanges(kept, {{section, NumberedKey(key_format, to), value}});
}

bool RenumberEntryLines(std::string* content, const std::string& section,
                        const std::string& key_format) {
  const unsigned count = CountOf(*content, section);
  bool changed = false;
  unsigned next = 1;
  // Example: with Count 2 and entries #1 and #3, #1 stays, #3 moves to #2, and the loop stops once
  // next reaches 3.
  for (unsigned i = 1; i <= kHighestNumber && next <= count; ++i) {
    const std::string value =
        IniText(*content).GetString(section.c_str(), NumberedKey(key_format, i).c_str(), "");
    if (value.empty()) continue;
    if (i != next) {
      MoveNumberedEntryLine(content, section, i, next, value, key_format);
      changed = true;
    }
    ++next;
  }
  return changed;
}

}  // namespace vrq
