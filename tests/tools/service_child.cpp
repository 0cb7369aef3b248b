// A program for the update service to start. It leaves "<its own path>.ran" holding its process
// id and its command line exactly as it received it, then acts on whole words of that line:
//   exit=HEX     ends with that 32-bit code (default 0)
//   event=NAME   waits (up to a minute) for the named event before ending
//   wait         sleeps ten minutes, for a test that stops the service meanwhile and then ends
//                this process by the id in the marker
//   variant      ends with the code of the last letter of kVariant ('O', 0x4F, as built): a test
//                changes that letter in a copy's bytes to tell which copy ran by the exit code
//                alone, where one path may lead to either of two copies
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Read at run time from the image, so that a copy with another letter answers with it.
volatile const char kVariant[] = "service_child variant:O";

// The marker appears whole or not at all: written under another name, then renamed.
bool WriteMarker(const std::string& text) {
  char self[MAX_PATH] = "";
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return false;
  const std::string marker = std::string(self) + ".ran", partial = marker + ".part";
  HANDLE file = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                               nullptr) && written == text.size();
  CloseHandle(file);
  return whole && MoveFileExA(partial.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
  const std::string command_line = GetCommandLineA();
  if (!WriteMarker(std::to_string(GetCurrentProcessId()) + "\n" + command_line)) return 0x7E;
  DWORD code = 0;
  std::istringstream words(command_line);
  for (std::string word; words >> word;) {
    if (word.compare(0, 5, "exit=") == 0) {
      code = static_cast<DWORD>(std::strtoul(word.c_str() + 5, nullptr, 16));
    } else if (word.compare(0, 6, "event=") == 0) {
      HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, word.c_str() + 6);
      if (!event) return 0x7F;
      WaitForSingleObject(event, 60000);
      CloseHandle(event);
    } else if (word == "variant") {
      code = static_cast<unsigned char>(kVariant[sizeof kVariant - 2]);
    } else if (word == "wait") {
      Sleep(600000);
    }
  }
  return static_cast<int>(code);
}
