#include "tests/win/process_runner.h"

#include <cstdio>

namespace vrq {
namespace test {
namespace {

// The calling process's environment with some variables replaced, as CreateProcess wants it.
std::string EnvironmentBlock(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> variables;
  char* block = GetEnvironmentStringsA();
  for (const char* p = block; *p; p += std::char_traits<char>::length(p) + 1) {
    std::string entry = p;
    size_t eq = entry.find('=', 1);  // entries such as "=C:=C:\" start with '='
    if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsA(block);
  for (const auto& [name, value] : overrides) variables[name] = value;
  std::string out;
  for (const auto& [name, value] : variables) out += name + "=" + value + '\0';
  out += '\0';
  return out;
}

}  // namespace

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& a : arguments) {
    if (!line.empty()) line += ' ';
    if (a.empty() || a.find_first_of(" \t") != std::string::npos)
      line += '"' + a + '"';
    else
      line += a;
  }
  return line;
}

HANDLE StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment) {
  std::string command = "\"" + program + "\"";
  if (!arguments.empty()) command += " " + JoinArguments(arguments);
  std::string env = EnvironmentBlock(environment);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  for (int attempt = 1;; ++attempt) {
    std::string writable = command;  // CreateProcessA may write into its command line
    if (CreateProcessA(program.c_str(), &writable[0], nullptr, nullptr, FALSE, 0, &env[0],
                       nullptr, &si, &pi))
      break;
    // Wine under a full machine now and then fails to bring a new process up at all
    // (ERROR_INTERNAL_ERROR, before any of the program ran): that start is tried once more.
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 2) {
      SetLastError(error);
      return nullptr;
    }
    std::fprintf(stderr, "note: Wine failed to start %s (error 1359); trying once more\n",
                 program.c_str());
    Sleep(1000);
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         DWORD timeout_ms) {
  ProcessResult result;
  HANDLE process = StartProgram(program, arguments, environment);
  if (!process) {
    result.start_error = GetLastError();
    return result;
  }
  result.started = true;
  if (WaitForSingleObject(process, timeout_ms) != WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
  }
  GetExitCodeProcess(process, &result.exit_code);
  CloseHandle(process);
  return result;
}

std::string ProgramFolder() {
  char path[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, n);
  return folder.substr(0, folder.find_last_of('\\'));
}

}  // namespace test
}  // namespace vrq
