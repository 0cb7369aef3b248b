// The update service's client, as the product's tray program asks it to run the setup engine:
// one request on the service's pipe, one reply printed.
//   update_service_client.exe [--session TEXT] PROGRAM [ARGUMENTS...]
// The request is PROGRAM, the argument text and the session text, each zero-terminated. The
// argument text starts with the quoted program path, as a program starting another passes it:
// the service hands it to the new process as its command line, whose first token the C runtime
// skips as the program's name. Prints "result RRRRRRRR value VVVVVVVV" and exits 0 once a
// well-formed reply came; exits 2 when the pipe cannot be opened or written, or the reply is
// missing or malformed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "system/handles.h"
#include "tests/win/process_runner.h"
#include "tests/win/update_service_pipe.h"

namespace {

const DWORD kReplySize = 19;

int Fail(const char* what, DWORD error) {
  std::fprintf(stderr, "update_service_client: %s (error %lu)\n", what,
               static_cast<unsigned long>(error));
  return 2;
}

bool IsUpperHex(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!std::strchr("0123456789ABCDEF", text[i]) || text[i] == '\0') return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::string session;
  if (argc > 2 && std::strcmp(argv[1], "--session") == 0) {
    session = argv[2];
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: update_service_client [--session TEXT] PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const std::string program = argv[first];
  const std::vector<std::string> arguments(argv + first + 1, argv + argc);
  std::string text = "\"" + program + "\"";
  if (!arguments.empty()) text += " " + vrq::test::JoinArguments(arguments);
  std::string request = program + '\0' + text + '\0' + session + '\0';

  DWORD error = 0;
  vrq::ScopedHandle pipe = vrq::test::OpenUpdateServicePipe(&error);
  if (!pipe) return Fail("cannot open \\\\.\\pipe\\vrqUpdSv", error);
  DWORD written = 0;
  if (!WriteFile(pipe.get(), request.data(), static_cast<DWORD>(request.size()), &written,
                 nullptr) ||
      written != request.size())
    return Fail("cannot write the request", GetLastError());

  char reply[64] = {};
  DWORD read = 0;
  if (!ReadFile(pipe.get(), reply, sizeof reply, &read, nullptr))
    return Fail("no reply", GetLastError());
  if (read != kReplySize || !IsUpperHex(reply, 8) || reply[8] != '\0' ||
      !IsUpperHex(reply + 9, 8) || reply[17] != '\0' || reply[18] != '\0') {
    std::fprintf(stderr, "update_service_client: malformed reply of %lu bytes:",
                 static_cast<unsigned long>(read));
    for (DWORD i = 0; i < read && i < 32; ++i)
      std::fprintf(stderr, " %02X", static_cast<unsigned char>(reply[i]));
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::printf("result %.8s value %.8s\n", reply, reply + 9);
  std::fflush(stdout);
  return 0;
}
