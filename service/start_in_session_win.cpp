#include "service/start_in_session_win.h"

#include <cstring>
#include <memory>
#include <vector>

#include "service/access_grant_win.h"
#include "service/access_lists_win.h"
#include "service/nt_functions_win.h"
#include "system/handles.h"

namespace vrq {
namespace {

constexpr DWORD kTokenRights = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY |
                               TOKEN_ADJUST_PRIVILEGES | TOKEN_ADJUST_DEFAULT |
                               TOKEN_ADJUST_SESSIONID;  // 0x1AB
constexpr ACCESS_MASK kStationOpenRights = READ_CONTROL | WRITE_DAC;  // 0x60000
constexpr ACCESS_MASK kDesktopOpenRights =
    READ_CONTROL | WRITE_DAC | DESKTOP_READOBJECTS | DESKTOP_WRITEOBJECTS;  // 0x60081
constexpr ACCESS_MASK kStationInheritedRights =
    GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL;  // 0xF0000000
constexpr ACCESS_MASK kStationRights = 0x000F037F;  // every window-station right, standard ones too
constexpr ACCESS_MASK kDesktopRights = 0x000F01FF;  // every desktop right, standard ones too
constexpr BYTE kInheritOnlyToAll = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE;
constexpr size_t kMaxWideChars = 1024;

const char* const kSessionPrivileges[] = {"SeTcbPrivilege", "SeIncreaseQuotaPrivilege",
                                          "SeAssignPrimaryTokenPrivilege"};

// Owners for the user objects, closed through the looked-up functions.
struct StationCloser {
  void operator()(HWINSTA station) const { Nt().CloseWindowStation(station); }
};
struct DesktopCloser {
  void operator()(HDESK desktop) const { Nt().CloseDesktop(desktop); }
};

bool EnablePrivilege(HANDLE token, const char* name) {
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // A privilege the account does not hold is not enabled; the session step then fails.
  return LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid) &&
         AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
}

// Lets the token's logon identifier use "winsta0" and its "default" desktop.
bool OpenInteractiveDesktopTo(HANDLE token, AccessGrant* grant) {
  const NtFunctions& nt = Nt();
  if (!nt.OpenWindowStationA || !nt.GetProcessWindowStation || !nt.SetProcessWindowStation ||
      !nt.CloseWindowStation || !nt.OpenDesktopA || !nt.CloseDesktop)
    return false;
  std::vector<uint8_t> groups;
  PSID logon = TokenLogonSid(token, &groups);
  const AccessEntryBytes station_entries[] = {
      AccessEntryOf({ACCESS_ALLOWED_ACE_TYPE, kInheritOnlyToAll, kStationInheritedRights, logon}),
      AccessEntryOf({ACCESS_ALLOWED_ACE_TYPE, NO_PROPAGATE_INHERIT_ACE, kStationRights, logon}),
  };
  const AccessEntryBytes desktop_entry =
      AccessEntryOf({ACCESS_ALLOWED_ACE_TYPE, 0, kDesktopRights, logon});

  // The process's window station is switched below: no other request may open a desktop then.
  AccessListsLocked locked;
  std::unique_ptr<HWINSTA__, StationCloser> station(
      nt.OpenWindowStationA("winsta0", FALSE, kStationOpenRights));
  if (!station) return false;
  // A desktop is opened on the process's window station: switch for that call and back.
  HWINSTA own_station = nt.GetProcessWindowStation();
  if (!own_station || !nt.SetProcessWindowStation(station.get())) return false;
  std::unique_ptr<HDESK__, DesktopCloser> desktop(
      nt.OpenDesktopA("default", 0, FALSE, kDesktopOpenRights));
  nt.SetProcessWindowStation(own_station);
  if (!desktop) return false;
  if (!logon) return true;  // nothing to grant

  if (!grant->Add(station.get(), kWindowStationKind, {station_entries[0], station_entries[1]}))
    return false;
  station.release();
  if (!grant->Add(desktop.get(), kDesktopKind, {desktop_entry})) return false;
  desktop.release();
  return true;
}

bool Widen(const std::string& text, std::vector<wchar_t>* wide) {
  wide->assign(kMaxWideChars, L'\0');
  if (text.empty()) return true;
  return MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide->data(),
                             static_cast<int>(kMaxWideChars)) != 0;
}

// Every step of the start in the session; false at the first that fails.
bool StartAsUserInSession(HANDLE token, const std::string& application,
                          const std::string& command_line, DWORD flags,
                          const STARTUPINFOA& startup, DWORD session,
                          PROCESS_INFORMATION* process, AccessGrant* grant) {
  const NtFunctions& nt = Nt();
  if (!nt.SetTokenInformation || !nt.CreateProcessAsUserW) return false;
  for (const char* privilege : kSessionPrivileges)
    if (!EnablePrivilege(token, privilege)) return false;
  if (!nt.SetTokenInformation(token, TokenSessionId, &session, sizeof session)) return false;
  if (!OpenInteractiveDesktopTo(token, grant)) return false;

  wchar_t desktop_name[] = L"winsta0\\default";
  STARTUPINFOW wide_startup;
  static_assert(sizeof wide_startup == sizeof startup, "the two records share one layout");
  memcpy(&wide_startup, &startup, sizeof wide_startup);
  wide_startup.lpDesktop = desktop_name;
  wide_startup.lpReserved = nullptr;
  wide_startup.lpTitle = nullptr;
  std::vector<wchar_t> wide_application, wide_command_line;
  if (!Widen(application, &wide_application) || !Widen(command_line, &wide_command_line))
    return false;
  return nt.CreateProcessAsUserW(token, wide_application.data(), wide_command_line.data(), nullptr,
                                 nullptr, FALSE, flags, nullptr, nullptr, &wide_startup,
                                 process) != FALSE;
}

}  // namespace

bool StartInSession(const std::string& application, const std::string& command_line, DWORD flags,
                    const STARTUPINFOA& startup, DWORD session, PROCESS_INFORMATION* process,
                    AccessGrant* grant, DWORD* error) {
  *process = PROCESS_INFORMATION();
  const NtFunctions& nt = Nt();
  HANDLE own = nullptr, duplicate = nullptr;
  bool started = false;
  if (nt.DuplicateTokenEx && OpenProcessToken(GetCurrentProcess(), kTokenRights, &own)) {
    ScopedHandle own_token(own);
    // Each request changes a token of its own, never the service's.
    if (nt.DuplicateTokenEx(own, 0, nullptr, SecurityImpersonation, TokenPrimary, &duplicate)) {
      ScopedHandle token(duplicate);
      started = StartAsUserInSession(token.get(), application, command_line, flags, startup,
                                     session, process, grant);
    }
  }
  if (started) return true;
  // The program runs in the service's own session, where it needs none of them.
  grant->Revoke();
  std::vector<char> writable(command_line.begin(), command_line.end());
  writable.push_back('\0');
  STARTUPINFOA own_startup = startup;
  if (CreateProcessA(application.c_str(), writable.data(), nullptr, nullptr, FALSE, flags, nullptr,
                     nullptr, &own_startup, process))
    return true;
  *error = GetLastError();
  return false;
}

}  // namespace vrq
