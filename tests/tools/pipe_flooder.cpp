// An attacker that ties up the update service with connections that go nowhere.
//   pipe_flooder.exe idle|unread COUNT SECONDS [PROGRAM]
// For two seconds it opens connections to \\.\pipe\vrqUpdSv, up to COUNT (at most 1000), taking
// every instance the service offers. "idle" sends nothing on them; "unread" sends the request
// "PROGRAM, no arguments, no session" on each and never reads the reply. Then it holds them
// until the service has dropped every one, or SECONDS have passed, and prints:
//   connected N
//   answered A     (connections on which a reply arrived)
//   dropped D      (connections the service disconnected)
// Exits 0, or 2 when no connection could be made.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "service/pipe_request.h"
#include "service/pipe_security_win.h"
#include "system/handles.h"

namespace {

using vrq::ScopedHandle;

const DWORD kConnectingMs = 2000;  // well below the service's read time-out: none is dropped yet
const DWORD kMaxConnections = 1000;
const DWORD kPollMs = 50;

struct Connection {
  ScopedHandle pipe;
  bool answered = false;
  bool dropped = false;
};

// Looks at a connection without taking anything from it.
void Look(Connection* connection) {
  DWORD available = 0;
  if (!PeekNamedPipe(connection->pipe.get(), nullptr, 0, nullptr, &available, nullptr)) {
    const DWORD error = GetLastError();
    connection->dropped = error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE;
  } else if (available > 0) {
    connection->answered = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool idle = argc >= 4 && std::strcmp(argv[1], "idle") == 0;
  const bool unread = argc == 5 && std::strcmp(argv[1], "unread") == 0;
  if (!(idle && argc == 4) && !unread) {
    std::fprintf(stderr, "usage: pipe_flooder idle|unread COUNT SECONDS [PROGRAM]\n");
    return 2;
  }
  DWORD count = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
  if (count > kMaxConnections) count = kMaxConnections;
  const DWORD hold_ms = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)) * 1000;
  const std::string request = unread ? std::string(argv[4]) + '\0' + '\0' + '\0' : std::string();

  std::vector<Connection> connections;
  const DWORD started = GetTickCount();
  while (connections.size() < count && GetTickCount() - started < kConnectingMs) {
    ScopedHandle pipe(CreateFileA(vrq::kUpdateServicePipeName,
                                  vrq::kPipeClientRights, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!pipe) {
      if (GetLastError() == ERROR_PIPE_BUSY)
        WaitNamedPipeA(vrq::kUpdateServicePipeName, 100);
      else
        Sleep(20);
      continue;
    }
    if (unread) {
      DWORD mode = PIPE_READMODE_MESSAGE, written = 0;
      SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
      WriteFile(pipe.get(), request.data(), static_cast<DWORD>(request.size()), &written, nullptr);
    }
    connections.emplace_back();
    connections.back().pipe = std::move(pipe);
  }
  std::printf("connected %lu\n", static_cast<unsigned long>(connections.size()));
  std::fflush(stdout);
  if (connections.empty()) return 2;

  const DWORD holding = GetTickCount();
  for (;;) {
    DWORD dropped = 0;
    for (Connection& connection : connections) {
      if (!connection.dropped) Look(&connection);
      if (connection.dropped) ++dropped;
    }
    if (dropped == connections.size() || GetTickCount() - holding >= hold_ms) break;
    Sleep(kPollMs);
  }
  DWORD answered = 0, dropped = 0;
  for (const Connection& connection : connections) {
    answered += connection.answered ? 1 : 0;
    dropped += connection.dropped ? 1 : 0;
  }
  std::printf("answered %lu\ndropped %lu\n", static_cast<unsigned long>(answered),
              static_cast<unsigned long>(dropped));
  return 0;
}
