#include "service/nt_functions_win.h"

namespace vrq {
namespace {

NtFunctions g_functions;

template <typename Function>
void Find(HMODULE module, const char* name, Function* function) {
  *function = module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                     : nullptr;
}

HMODULE Library(const char* name) {
  HMODULE module = GetModuleHandleA(name);
  return module ? module : LoadLibraryA(name);
}

}  // namespace

void LoadNtFunctions() {
  NtFunctions& f = g_functions;
  HMODULE kernel = Library("kernel32.dll");
  Find(kernel, "CreateNamedPipeA", &f.CreateNamedPipeA);
  Find(kernel, "ConnectNamedPipe", &f.ConnectNamedPipe);
  Find(kernel, "DisconnectNamedPipe", &f.DisconnectNamedPipe);
  Find(kernel, "SetProcessWorkingSetSize", &f.SetProcessWorkingSetSize);
  HMODULE advapi = Library("advapi32.dll");
  Find(advapi, "AllocateAndInitializeSid", &f.AllocateAndInitializeSid);
  Find(advapi, "FreeSid", &f.FreeSid);
  Find(advapi, "GetLengthSid", &f.GetLengthSid);
  Find(advapi, "InitializeSecurityDescriptor", &f.InitializeSecurityDescriptor);
  Find(advapi, "SetSecurityDescriptorDacl", &f.SetSecurityDescriptorDacl);
  Find(advapi, "GetSecurityDescriptorDacl", &f.GetSecurityDescriptorDacl);
  Find(advapi, "DuplicateTokenEx", &f.DuplicateTokenEx);
  Find(advapi, "SetTokenInformation", &f.SetTokenInformation);
  Find(advapi, "CreateProcessAsUserW", &f.CreateProcessAsUserW);
  HMODULE user = Library("user32.dll");
  Find(user, "OpenWindowStationA", &f.OpenWindowStationA);
  Find(user, "GetProcessWindowStation", &f.GetProcessWindowStation);
  Find(user, "SetProcessWindowStation", &f.SetProcessWindowStation);
  Find(user, "CloseWindowStation", &f.CloseWindowStation);
  Find(user, "OpenDesktopA", &f.OpenDesktopA);
  Find(user, "CloseDesktop", &f.CloseDesktop);
  Find(user, "GetUserObjectSecurity", &f.GetUserObjectSecurity);
  Find(user, "SetUserObjectSecurity", &f.SetUserObjectSecurity);

  Find(kernel, "GetFileInformationByHandle", &f.GetFileInformationByHandle);
  Find(kernel, "CancelIo", &f.CancelIo);
  Find(kernel, "GetOverlappedResult", &f.GetOverlappedResult);
}

const NtFunctions& Nt() { return g_functions; }

}  // namespace vrq
