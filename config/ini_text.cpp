#include "config/ini_text.h"

#include <cstring>

#include "base/byte_stream.h"
#include "config/ini_names.h"

namespace vrq {
namespace {

std::string Trim(const char* begin, const char* end) {
  while (begin < end && IsIniSpace(*begin)) ++begin;
  while (end > begin && IsIniSpace(end[-1])) --end;
  return std::string(begin, end);
}

// The profile functions hand out C strings.
std::string UpToNul(const std::string& text) { return std::string(text.c_str()); }

}  // namespace

IniText::IniText(const std::string& content) {
  sections_.push_back(Section{std::string(), {}});
  const char* p = content.data();
  const char* const end = p + content.size();
  while (p < end) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n' && *line_end != '\r') ++line_end;
    const std::string line = Trim(p, line_end);
    p = line_end < end ? line_end + 1 : end;
    if (line.empty()) continue;
    if (line[0] == '[') {
      const size_t close = line.rfind(']');
      if (close != std::string::npos) {
        sections_.push_back(Section{Trim(line.data() + 1, line.data() + close), {}});
        continue;
      }
    }
    const size_t eq = line.find('=');
    Entry entry;
    if (eq == std::string::npos) {
      entry = Entry{line, std::string(), false};
    } else {
      entry = Entry{Trim(line.data(), line.data() + eq),
                    Trim(line.data() + eq + 1, line.data() + line.size()), true};
    }
    if (!entry.key.empty()) sections_.back().entries.push_back(std::move(entry));
  }
}

IniText IniText::FromFile(const std::string& path) {
  FileStream file;
  if (!file.OpenRead(path)) return IniText();
  std::string content(static_cast<size_t>(file.Size()), '\0');
  size_t done = 0;
  if (!file.Read(&content[0], content.size(), &done)) return IniText();
  content.resize(done);
  return IniText(content);
}

const IniText::Entry* IniText::Find(const char* section, const char* key) const {
  const std::string section_name = Trim(section, section + std::strlen(section));
  const std::string key_name = Trim(key, key + std::strlen(key));
  for (const Section& s : sections_) {
    if (s.name.empty() || !SameIniName(s.name, section_name)) continue;
    for (const Entry& entry : s.entries)
      if (SameIniName(entry.key, key_name)) return &entry;
    return nullptr;  // only the first section of a name is read
  }
  return nullptr;
}

std::string IniText::GetString(const char* section, const char* key,
                               const std::string& default_value) const {
  const Entry* entry = Find(section, key);
  if (!entry || !entry->has_value) {
    std::string value = UpToNul(default_value);
    size_t last = value.size();
    while (last > 1 && value[last - 1] == ' ') --last;
    return value.substr(0, last);
  }
  std::string value = UpToNul(entry->value);
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return value;
}

unsigned IniText::GetUnsigned(const char* section, const char* key,
                              unsigned default_value) const {
  // The profile function reads the value into 30 characters, then converts it.
  const std::string value = GetString(section, key, "").substr(0, 29);
  if (value.empty()) return default_value;
  size_t i = 0;
  while (i < value.size() && static_cast<unsigned char>(value[i]) <= ' ') ++i;
  bool minus = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) minus = value[i++] == '-';
  unsigned base = 10;
  if (i + 1 < value.size() && value[i] == '0') {
    const char prefix = value[i + 1];
    base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
    if (base != 10) i += 2;
  }
  unsigned total = 0;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                           : c >= 'a' && c <= 'z' ? static_cast<unsigned>(c - 'a' + 10)
                           : c >= 'A' && c <= 'Z' ? static_cast<unsigned>(c - 'A' + 10)
                                                  : 36u;
    if (digit >= base) break;
    total = total * base + digit;
  }
  return minus ? 0u - total : total;
}

std::vector<std::string> IniText::SectionNames() const {
  std::vector<std::string> names;
  for (const Section& s : sections_)
    if (!s.name.empty()) names.push_back(UpToNul(s.name));
  return names;
}

}  // namespace vrq
