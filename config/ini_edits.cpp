/*
 * Edits an INI text by splitting it into classified lines, applying each change to that list in
 * order and joining the lines with their own ends again. Apply finds sections and keys by the
 * trimmed names Classify stores.
 */
#include "config/ini_edits.h"

#include "config/ini_names.h"

namespace vrq {
namespace {

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsIniSpace(text[begin])) ++begin;
  while (end > begin && IsIniSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

enum class LineKind { kBlank, kHeader, kKey };

struct Line {
  std::string text;  // without its line end
  std::string end;   // "\r\n", "\n", "\r", or empty on a last line without one
  LineKind kind = LineKind::kBlank;
  std::string name;  // the section's or the key's, trimmed
};

Line Classify(std::string text, std::string end) {
  Line line{std::move(text), std::move(end), LineKind::kBlank, std::string()};
  const std::string trimmed = Trim(line.text);
  if (trimmed.empty()) return line;
  // A header needs a "[" first and some "]"; the last one closes the name, so "[a]b]" names "a]b",
  // while "[abc" becomes a key line.
  if (trimmed[0] == '[') {
    const size_t close = trimmed.rfind(']');
    if (close != std::string::npos) {
      line.kind = LineKind::kHeader;
      line.name = Trim(trimmed.substr(1, close - 1));
      return line;
    }
  }
  // As the reader: the key runs to the first "=", or is the whole line without one.
  line.kind = LineKind::kKey;
  // Every other non-blank line, a comment such as ";x" too, is a key line here, and counts as a
  // filled line of its section.
  line.name = Trim(trimmed.substr(0, trimmed.find('=')));
  return line;
}

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t stop = at;
    while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n') ++stop;
    size_t next = stop;
    if (next < text.size() && text[next] == '\r') ++next;
    // CR followed by LF makes one line end, and a lone CR or LF ends a line too: "a\r\nb" splits
    // into "a" with CR LF and "b" with none.
    if (next < text.size() && text[next] == '\n' && (next == stop || text[stop] == '\r')) ++next;
    lines.push_back(Classify(text.substr(at, stop - at), text.substr(stop, next - stop)));
    at = next;
  }
  return lines;
}

// Gives a line without one the line end, so that a line can follow it.
void EndLine(std::vector<Line>* lines, size_t index, const std::string& eol) {
  if ((*lines)[index].end.empty()) (*lines)[index].end = eol;
}

void Apply(std::vector<Line>* lines, const IniChange& change, const std::string& eol) {
  const std::string section = Trim(change.section);
  const std::string key = Trim(change.key);
  size_t header = lines->size();
  for (size_t i = 0; i < lines->size(); ++i) {
    const Line& line = (*lines)[i];
    // A header without a name starts a section nobody can read or write.
    if (line.kind == LineKind::kHeader && !line.name.empty() && SameIniName(line.name, section)) {
      header = i;
      break;
    }
  }
  if (header == lines->size()) {
    if (change.remove) return;
    // The last line gets a line end first, or the new header would be glued onto it.
    if (!lines->empty()) EndLine(lines, lines->size() - 1, eol);
    lines->push_back(Classify("[" + section + "]", eol));
    lines->push_back(Classify(key + "=" + change.value, eol));
    return;
  }
  // Starting at the header, a section without keys gets the new key right below it; blank lines
  // are skipped, so the key lands before blanks that separate sections.
  size_t last_filled = header;
  for (size_t i = header + 1; i < lines->size() && (*lines)[i].kind != LineKind::kHeader; ++i) {
    Line& line = (*lines)[i];
    if (line.kind == LineKind::kBlank) continue;
    last_filled = i;
    if (SameIniName(line.name, key)) {
      if (change.remove) {
        lines->erase(lines->begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
      // The line is rebuilt from the trimmed key, so leading blanks and the old value go while the
      // line end stays.
      line.text = line.name + "=" + change.value;
      return;
    }
  }
  if (change.remove) return;
  EndLine(lines, last_filled, eol);
  lines->insert(lines->begin() + static_cast<std::ptrdiff_t>(last_filled + 1),
                Classify(key + "=" + change.value, eol));
}

}  // namespace

std::string ApplyIniChanges(const std::string& text, const std::vector<IniChange>& changes) {
  std::vector<Line> lines = SplitLines(text);
  // New lines copy the first line's end; an empty text, or one whose single line has none, gets CR
  // LF.
  const std::string eol = !lines.empty() && !lines[0].end.empty() ? lines[0].end : "\r\n";
  for (const IniChange& change : changes) Apply(&lines, change, eol);
  std::string result;
  result.reserve(text.size() + changes.size() * 32);
  for (const Line& line : lines) result += line.text + line.end;
  return result;
}

}  // namespace vrq
