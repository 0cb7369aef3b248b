// The system functions of the NT family that the update service calls. Windows 95 lacks them
// or has stubs that its loader may not find, so they are looked up when the service starts; a
// function this Windows does not have stays null and the step that needs it fails.
#pragma once

#include <windows.h>

namespace vrq {

struct NtFunctions {
  // kernel32
  HANDLE(WINAPI* CreateNamedPipeA)(LPCSTR, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                   LPSECURITY_ATTRIBUTES);
  BOOL(WINAPI* ConnectNamedPipe)(HANDLE, LPOVERLAPPED);
  BOOL(WINAPI* DisconnectNamedPipe)(HANDLE);
  BOOL(WINAPI* SetProcessWorkingSetSize)(HANDLE, SIZE_T, SIZE_T);
  // advapi32
  BOOL(WINAPI* AllocateAndInitializeSid)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD,
                                         DWORD, DWORD, DWORD, DWORD, DWORD, PSID*);
  PVOID(WINAPI* FreeSid)(PSID);
  DWORD(WINAPI* GetLengthSid)(PSID);
  BOOL(WINAPI* InitializeSecurityDescriptor)(PSECURITY_DESCRIPTOR, DWORD);
  BOOL(WINAPI* SetSecurityDescriptorDacl)(PSECURITY_DESCRIPTOR, BOOL, PACL, BOOL);
  BOOL(WINAPI* GetSecurityDescriptorDacl)(PSECURITY_DESCRIPTOR, LPBOOL, PACL*, LPBOOL);
  BOOL(WINAPI* DuplicateTokenEx)(HANDLE, DWORD, LPSECURITY_ATTRIBUTES, SECURITY_IMPERSONATION_LEVEL,
                                 TOKEN_TYPE, PHANDLE);
  BOOL(WINAPI* SetTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD);
  BOOL(WINAPI* CreateProcessAsUserW)(HANDLE, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES,
                                     LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                                     LPSTARTUPINFOW, LPPROCESS_INFORMATION);
  // user32
  HWINSTA(WINAPI* OpenWindowStationA)(LPCSTR, BOOL, ACCESS_MASK);
  HWINSTA(WINAPI* GetProcessWindowStation)(void);
  BOOL(WINAPI* SetProcessWindowStation)(HWINSTA);
  BOOL(WINAPI* CloseWindowStation)(HWINSTA);
  HDESK(WINAPI* OpenDesktopA)(LPCSTR, DWORD, BOOL, ACCESS_MASK);
  BOOL(WINAPI* CloseDesktop)(HDESK);
  BOOL(WINAPI* GetUserObjectSecurity)(HANDLE, PSECURITY_INFORMATION, PSECURITY_DESCRIPTOR, DWORD,
                                      LPDWORD);
  BOOL(WINAPI* SetUserObjectSecurity)(HANDLE, PSECURITY_INFORMATION, PSECURITY_DESCRIPTOR);

  // The program's location and identity (kernel32).
  BOOL(WINAPI* GetFileInformationByHandle)(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
  // kernel32: the pipe's overlapped operations (CancelIo is NT 4 and later; Windows 95 has
  // neither pipes of its own nor a working CancelIo)
  BOOL(WINAPI* CancelIo)(HANDLE);
  BOOL(WINAPI* GetOverlappedResult)(HANDLE, LPOVERLAPPED, LPDWORD, BOOL);
};

// Looks the functions up; call once before any thread uses them. The libraries stay loaded.
void LoadNtFunctions();
const NtFunctions& Nt();

}  // namespace vrq
