// A program that stands where the setup engine is started from (beside the setup interface
// library, in an installer's unpacked folder). It leaves a marker holding its working folder on
// the first line, its command line exactly as received on the second, and the names of the files
// in its working folder on the lines after, then ends with the code of a word "exit=HEX" on that
// line (default 0). The marker is "<its own path>.ran", or the file VRQ_STAND_IN_MARKER names
// (for a folder that is gone by the time the test looks).
#include <windows.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// The marker appears whole or not at all: written under another name, then renamed.
bool WriteMarker(const std::string& text) {
  char self[MAX_PATH] = "";
  DWORD n = GetEnvironmentVariableA("VRQ_STAND_IN_MARKER", self, sizeof self);
  std::string marker = n && n < sizeof self ? self : "";
  if (marker.empty()) {
    n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) return false;
    marker = std::string(self) + ".ran";
  }
  const std::string partial = marker + ".part";
  HANDLE file = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                               nullptr) && written == text.size();
  CloseHandle(file);
  return whole && MoveFileExA(partial.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string FilesIn(const std::string& folder) {
  std::string names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names += std::string("\n") + found.cFileName;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

}  // namespace

int main() {
  char folder[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof folder, folder);
  const std::string command_line = GetCommandLineA();
  if (!WriteMarker(std::string(folder) + "\n" + command_line + FilesIn(folder))) return 0x7E;
  DWORD code = 0;
  std::istringstream words(command_line);
  for (std::string word; words >> word;)
    if (word.compare(0, 5, "exit=") == 0)
      code = static_cast<DWORD>(std::strtoul(word.c_str() + 5, nullptr, 16));
  return static_cast<int>(code);
}
