#include <windows.h>
#include <objbase.h>

#include <cstdlib>

#include "config/os_flags.h"
#include "system/current_user.h"
#include "system/handles.h"
#include "system/system_information.h"

namespace vrq {
namespace {

std::string ExpandEnvironment(const std::string& text) {
  std::string out(32768, '\0');
  DWORD n = ExpandEnvironmentStringsA(text.c_str(), &out[0], static_cast<DWORD>(out.size()));
  if (n == 0 || n > out.size()) return text;
  out.resize(n - 1);
  return out;
}

std::string Folder(UINT (WINAPI *get)(LPSTR, UINT)) {
  char buffer[MAX_PATH + 1] = "";
  UINT n = get(buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// GetSystemWow64DirectoryA is missing before XP: look it up at run time.
std::string Wow64SystemFolder() {
  using GetFolder = UINT(WINAPI*)(LPSTR, UINT);
  auto get = reinterpret_cast<GetFolder>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemWow64DirectoryA")));
  return get ? Folder(get) : std::string();
}

// GetNativeSystemInfo is missing before XP; GetSystemInfo answers for the process instead, which
// on such a system is the machine.
void NativeSystemInfo(SYSTEM_INFO* info) {
  using GetInfo = void(WINAPI*)(LPSYSTEM_INFO);
  auto get = reinterpret_cast<GetInfo>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo")));
  (get ? get : GetSystemInfo)(info);
}

bool IsWow64() {
  using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto is_wow64 = reinterpret_cast<IsWow64Fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
  BOOL wow64 = FALSE;
  return is_wow64 && is_wow64(GetCurrentProcess(), &wow64) && wow64;
}

OsVersion ReadOsVersion() {
  OsVersion os;
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
  }
  os.platform = info.dwPlatformId;
  os.major = info.dwMajorVersion;
  os.minor = info.dwMinorVersion;
  os.build = info.dwBuildNumber;
  os.service_pack = info.szCSDVersion;

  RegKey windows;
  DWORD sp = 0;
  if (windows.Open(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows") == 0 &&
      windows.ReadDword("CSDVersion", &sp) == 0)
    os.service_pack_word = static_cast<uint16_t>(sp);

  RegKey options;
  std::string product_type;
  if (options.Open(HKEY_LOCAL_MACHINE,
                   "System\\CurrentControlSet\\Control\\ProductOptions") == 0 &&
      options.ReadString("ProductType", &product_type) == 0)
    os.server = lstrcmpiA(product_type.c_str(), "ServerNT") == 0 ||
                lstrcmpiA(product_type.c_str(), "LanmanNT") == 0;

  os.wow64 = IsWow64();
  if (os.wow64) {
    SYSTEM_INFO si{};
    NativeSystemInfo(&si);
    os.native_amd64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  }
  return os;
}

std::string OsDescription(const OsVersion& os) {
  char line[256];
  if (os.platform == VER_PLATFORM_WIN32_WINDOWS) {
    const char* name = os.minor >= 90 ? "WindowsMe" : os.minor >= 10 ? "Windows98" : "Windows95";
    wsprintfA(line, "%s ver %d.%d, build %d", name, os.major, os.minor, os.build & 0xFFFF);
  } else {
    const char* name = os.major == 4                     ? "WindowsNT"
                       : os.major == 5 && os.minor == 0 ? "Windows2000"
                       : os.major == 5 && os.minor == 1 ? "WindowsXP"
                                                        : "Windows2003";
    wsprintfA(line, "%s ver %d.%d, build %d, sp %d.%d", name, os.major, os.minor, os.build,
              os.service_pack_word >> 8, os.service_pack_word & 0xFF);
  }
  std::string text = line;
  if (!os.service_pack.empty()) text += " [" + os.service_pack + "]";
  if (os.server) text += " SERVER";
  return text;
}

const OsVersion* g_os_override = nullptr;

}  // namespace

uint32_t EnableRestorePrivilege(uint32_t os_flags) {
  if (!TestOsFlag(os_flags, kOsNt)) return 0;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw))
    return GetLastError();
  ScopedHandle token(raw);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, "SeRestorePrivilege", &privileges.Privileges[0].Luid))
    return GetLastError();
  if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr))
    return GetLastError();
  return GetLastError();  // ERROR_NOT_ALL_ASSIGNED when the account lacks the right
}

void OverrideOsVersionForTesting(const OsVersion* facts) { g_os_override = facts; }

bool IsIeAtLeast(int major, int minor) {
  RegKey ie;
  std::string version;
  if (ie.Open(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer") != 0 ||
      ie.ReadString("Version", &version) != 0)
    return false;
  return IsVersionTextAtLeast(version, major, minor);
}

void ReadOsFacts(SGW32P& state) {
  OsVersion os = g_os_override ? *g_os_override : ReadOsVersion();
  state.m_osFlags = ComputeOsFlags(os);
  state.m_osVersion = os;

  SystemFolders& folders = state.m_systemFolders;
  folders.system = Folder(GetSystemDirectoryA);
  folders.system_wow64 = Wow64SystemFolder();
  folders.windows = Folder(GetWindowsDirectoryA);
  RegKey current_version;
  folders.program_files.clear();
  if (current_version.Open(HKEY_LOCAL_MACHINE,
                           "Software\\Microsoft\\Windows\\CurrentVersion") == 0)
    current_version.ReadString("ProgramFilesDir", &folders.program_files);
  folders.expand_environment = ExpandEnvironment;
}

std::string CurrentUserDisplayName() {
  // Windows 95/98/Me cannot open the process token: the name alone there.
  std::string user, domain;
  GetCurrentUserName(kOsNt, &user, &domain);
  if (domain.empty() || lstrcmpiA(domain.c_str(), "NT AUTHORITY") == 0) return user;
  return domain + "\\" + user;
}

uint32_t LogSystemInformation(SGW32P& state) {
  SetupLog& log = state.log();
  std::srand(GetTickCount());
  log.Log(lvl::nrm, cat::system, "Operating system: %s", OsDescription(state.m_osVersion).c_str());

  char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof computer;
  GetComputerNameA(computer, &size);
  log.Log(lvl::vrb, cat::system, "Computer WinName: %s", computer);

  EnableRestorePrivilege(state.m_osFlags);
  EnableRestorePrivilege(state.m_osFlags);

  log.Log(lvl::min, cat::system, "Windows Net User: %s", CurrentUserDisplayName().c_str());
  CoInitialize(nullptr);
  return 0;
}

}  // namespace vrq
