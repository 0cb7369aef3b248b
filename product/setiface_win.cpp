// The setup interface library: Windows' "Uninstall/Change" runs
//   rundll32 <setup folder>\setiface.dll,RunSetup [OEMID]
// and this starts the setup engine beside the library with its maintenance wizard (the page that
// offers uninstall, update, repair and change under the title "Uninstall"), for the OEM
// installation when the entry names one. The engine is found by the library's own path, never
// by a search: a program of its name in the current folder or on PATH does not run.
#include <windows.h>

#include <string>

namespace {

HINSTANCE g_instance = nullptr;

const char kEngineName[] = "setup_rx_pro.exe";
const char kMaintenanceSwitches[] = " /uninstwiz";
// Registry key names allow 255 characters; an id is a short vendor tag.
const size_t kMaxOemIdLength = 64;

// The OEM id comes from the uninstall entry, which anyone who can write that key can change:
// only a plain token may reach the engine, so that no blank, quote or slash adds a switch.
bool IsPlainToken(const std::string& text) {
  if (text.empty() || text.size() > kMaxOemIdLength) return false;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool LibraryFolder(std::string* folder) {
  char path[MAX_PATH] = "";
  const DWORD n = GetModuleFileNameA(g_instance, path, sizeof path);
  if (n == 0 || n >= sizeof path) return false;
  std::string full(path, n);
  const size_t slash = full.find_last_of("\\/");
  if (slash == std::string::npos) return false;
  *folder = full.substr(0, slash);
  return true;
}

void Report(const std::string& text) {
  OutputDebugStringA(("setiface: " + text + "\n").c_str());
}

// Starts the engine and lets it run on its own; false when it could not be started.
bool StartEngine(const std::string& folder, const std::string& oem_id) {
  const std::string engine = folder + "\\" + kEngineName;
  std::string command_line = "\"" + engine + "\"" + kMaintenanceSwitches;
  if (!oem_id.empty()) command_line += " /oem " + oem_id;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // The application name is the full path, so CreateProcess searches nowhere else.
  if (!CreateProcessA(engine.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &process)) {
    Report("cannot start " + engine + ", error " + std::to_string(GetLastError()));
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
  return TRUE;
}

__declspec(dllexport) void CALLBACK RunSetup(HWND, HINSTANCE, LPSTR command_line, int) {
  const std::string oem_id = Trimmed(command_line);
  if (!oem_id.empty() && !IsPlainToken(oem_id)) {
    // Starting without it would open the maintenance of another installation (or an install).
    Report("refused the OEM id '" + oem_id + "': only letters, digits, '-' and '_' are taken");
    return;
  }
  std::string folder;
  if (!LibraryFolder(&folder)) {
    Report("cannot tell the library's own folder");
    return;
  }
  StartEngine(folder, oem_id);
}

}  // extern "C"
