#include "base/path_join.h"

namespace vrq {
namespace {

constexpr uint32_t kInvalidName = 123;

// Windows drops trailing dots and blanks from each part of a path, so ". ." and "..." can
// become "..": a part of nothing else is never a name.
bool IsDotsAndBlanks(const std::string& part) {
  for (char c : part)
    if (c != '.' && c != ' ') return false;
  return true;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "NUL", "CON", "COM1" ... open the device whatever the folder, also with an extension
// ("nul.txt") and with trailing dots or blanks.
bool IsDeviceName(const std::string& part) {
  std::string stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = AsciiUpper(c);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices)
    if (stem == device) return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// One part of a name: no control characters, none that Windows reserves (wildcards would turn
// a later listing or deletion into a pattern), no device and nothing that trims to "..".
bool IsPlainPart(const std::string& part) {
  if (IsDotsAndBlanks(part) || IsDeviceName(part)) return false;
  for (unsigned char c : part)
    if (c < 32 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' ||
        c == ':')
      return false;
  return true;
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '\\' || (!name.empty() && name.front() == '\\')) return folder + name;
  return folder + '\\' + name;
}

std::string JoinFilePath(const std::string& folder, const std::string& name) {
#if defined(_WIN32)
  return JoinPath(folder, name);
#else
  if (folder.empty()) return name;
  if (folder.back() == '/' || (!name.empty() && name.front() == '/')) return folder + name;
  return folder + '/' + name;
#endif
}

uint32_t JoinPathInside(const std::string& folder, const std::string& name, std::string* path) {
  // Every byte that Windows may take for a separator splits here. A DBCS trail byte that equals
  // "\" splits a character in two, which can only refuse more, never less. An empty part (a
  // leading, doubled or final separator) is refused with the rest.
  size_t start = 0;
  while (true) {
    const size_t end = name.find_first_of("\\/", start);
    if (!IsPlainPart(name.substr(start, end == std::string::npos ? end : end - start)))
      return kInvalidName;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  *path = JoinPath(folder, name);
  return 0;
}

uint32_t JoinFileNameInside(const std::string& folder, const std::string& name,
                            std::string* path) {
  if (name.find_first_of("\\/") != std::string::npos) return kInvalidName;
  return JoinPathInside(folder, name, path);
}

std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) return std::string();
  const bool drive_root = slash == 2 && path[1] == ':';
  return path.substr(0, drive_root ? slash + 1 : slash);
}

std::string PathRoot(const std::string& path) {
  if (path.empty() || path[0] != '\\') return path.substr(0, 2) + "\\";
  const size_t server_end = path.find('\\', 2);
  if (server_end == std::string::npos) return path + "\\";
  const size_t share_end = path.find('\\', server_end + 1);
  return share_end == std::string::npos ? path + "\\" : path.substr(0, share_end + 1);
}

}  // namespace vrq
