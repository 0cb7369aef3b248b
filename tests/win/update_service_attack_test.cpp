// Local users attacking the installed update service through its pipe, with attacker programs of
// our own beside it: tests/tools/pipe_squatter.exe owns instances of the service's pipe,
// tests/tools/pipe_flooder.exe ties up connections. Wine does not enforce access lists, so the
// squatter gets in here where Windows would refuse it (the list is read back in
// update_service_test.cpp); what is shown is what the service itself does against each attack.
// Every case ends with a well-behaved client served.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "service/update_service_limits.h"
#include "system/handles.h"
#include "tests/win/tool_process.h"
#include "tests/win/update_service_fixture.h"

namespace vrq {
namespace test {
namespace {

// Threads of the service's process besides those serving requests: the one in the service
// manager's dispatcher, the service's main one, the pipe thread, and whatever Wine's own
// libraries start in any process.
const size_t kServiceOwnThreads = 6;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

DWORD ServiceProcessId(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status = {};
  DWORD size = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                            sizeof status, &size))
    return 0;
  return status.dwProcessId;
}

size_t CountThreads(DWORD process_id) {
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  size_t count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry))
    if (entry.th32OwnerProcessID == process_id) ++count;
  return count;
}

// A named event of this test process's own, for talking to an attacker program.
struct NamedEvent {
  explicit NamedEvent(const std::string& purpose)
      : name("vrq-attack-" + purpose + "-" + std::to_string(GetCurrentProcessId())),
        handle(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
  std::string name;
  ScopedHandle handle;
};

struct SquatterClient {
  DWORD pid;
  bool impersonated;
};

// The "client PID impersonated I bytes B" lines of the squatter's report.
std::vector<SquatterClient> SquatterClients(const std::string& report) {
  std::vector<SquatterClient> clients;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string client, impersonated;
    SquatterClient c = {};
    int taken = 0;
    if (words >> client >> c.pid >> impersonated >> taken && client == "client") {
      c.impersonated = taken != 0;
      clients.push_back(c);
    }
  }
  return clients;
}

// A squatter's instances wait beside the service's (here they can be made: Wine lets the
// squatter in). The old stop routine opened the service's own pipe as a client to wake its pipe
// thread: with enough squatter instances every attempt reached the squatter, which could act
// with the service's identity (SYSTEM on older Windows), and the service never stopped. The stop
// connects to nothing now, however many instances wait.
TEST_F(UpdateServiceTest, SquatterInstancesAreNeverConnectedToByTheStop_WineLetsTheSquatterIn) {
  const DWORD service_pid = ServiceProcessId(service_.get());
  ASSERT_NE(service_pid, 0u);
  NamedEvent ready("ready"), end("end");
  ToolProcess squatter("pipe_squatter.exe", {"60", ready.name, end.name},
                       folder_.File("squatter.txt"));
  ASSERT_EQ(WaitForSingleObject(ready.handle.get(), 30000), WAIT_OBJECT_0);

  EXPECT_TRUE(Stop()) << "the service did not reach STOPPED";
  SetEvent(end.handle.get());
  std::string report;
  EXPECT_EQ(squatter.Finish(&report, 60000), 0u) << report;
  EXPECT_EQ(ValueAfter(report, "instances"), 60) << report;
  // The service's waiting instance was taken: its stop, knocking, would have reached a squatter's.
  EXPECT_EQ(ValueAfter(report, "displaced"), 1) << report;
  for (const SquatterClient& client : SquatterClients(report)) {
    EXPECT_NE(client.pid, service_pid) << "the service connected to the squatter's instance"
                                       << (client.impersonated ? ", which acted as the service" : "");
  }

  ASSERT_TRUE(StartServiceA(service_.get(), 0, nullptr)) << GetLastError();
  ASSERT_EQ(SettledState(), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Ask(Request(child_, Quoted(child_) + " exit=4")), Reply(0, 4));
}

// A squatter who made the pipe before the service started owns it: the service must not start and
// serve beside it. Windows refuses the service's first instance (FILE_FLAG_FIRST_PIPE_INSTANCE)
// whatever the squatter's pipe allows; Wine ignores that flag and refuses only a pipe that allows
// no further instance, the squatter shown here.
TEST_F(UpdateServiceTest, ServiceDoesNotStartOnAPipeSomeoneElseMade_WineShowsOnlyAOneInstancePipe) {
  ASSERT_TRUE(Stop());
  NamedEvent ready("ready"), end("end");
  ToolProcess squatter("pipe_squatter.exe", {"--single", "1", ready.name, end.name},
                       folder_.File("squatter.txt"));
  ASSERT_EQ(WaitForSingleObject(ready.handle.get(), 30000), WAIT_OBJECT_0);

  ASSERT_TRUE(StartServiceA(service_.get(), 0, nullptr)) << GetLastError();
  EXPECT_EQ(SettledState(), static_cast<DWORD>(SERVICE_STOPPED));
  SERVICE_STATUS status = {};
  ASSERT_TRUE(QueryServiceStatus(service_.get(), &status));
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));

  SetEvent(end.handle.get());
  std::string report;
  EXPECT_EQ(squatter.Finish(&report, 60000), 0u) << report;
  EXPECT_EQ(ValueAfter(report, "instances"), 1) << report;
  // The squatter gone, the service starts and serves.
  if (SettledState() != SERVICE_STOPPED) {
    ASSERT_TRUE(Stop());
  }
  ASSERT_TRUE(StartServiceA(service_.get(), 0, nullptr)) << GetLastError();
  ASSERT_EQ(SettledState(), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Ask(Request(child_, Quoted(child_) + " exit=4")), Reply(0, 4));
}

// A hundred connections that send nothing, or send a request and never read the reply. Each
// used to hold a thread of its own for ever. The service serves at most kMaxRequestsAtOnce at
// once (the flooder gets no more instances than that while it holds them) and drops each after
// its time-out; the service's threads stay within the cap meanwhile.
TEST_F(UpdateServiceTest, FloodedConnectionsHoldAtMostTheCapAndAreDroppedAfterTheirTimeOut) {
  struct Case {
    const char* mode;
    bool answered;  // a reply arrives before the connection is dropped
  };
  // Long enough to see every connection dropped under a busy machine, many times the time-outs.
  const std::string hold_seconds = "40";
  const unsigned flood = 100;
  static_assert(kMaxRequestsAtOnce * 4 <= flood, "the flood must be far beyond the cap");
  for (const Case& c : {Case{"idle", false}, Case{"unread", true}}) {
    SCOPED_TRACE(c.mode);
    const DWORD service_pid = ServiceProcessId(service_.get());
    ASSERT_NE(service_pid, 0u);
    // A request answered at once without starting anything: the program does not exist.
    std::vector<std::string> arguments = {c.mode, std::to_string(flood), hold_seconds};
    if (c.answered) arguments.push_back(folder_.File("missing.exe"));
    ToolProcess flooder("pipe_flooder.exe", arguments, folder_.File("flooder.txt"));
    // Counted until the flooder ends by itself (it holds for at most hold_seconds).
    size_t most_threads = 0;
    const DWORD sampling = GetTickCount();
    do {
      const size_t threads = CountThreads(service_pid);
      if (threads > most_threads) most_threads = threads;
    } while (!flooder.Ended(50) && GetTickCount() - sampling < 120000);
    std::string report;
    EXPECT_EQ(flooder.Finish(&report, 10000), 0u) << report;

    const long connected = ValueAfter(report, "connected");
    EXPECT_GT(connected, 0) << report;
    EXPECT_LE(connected, static_cast<long>(kMaxRequestsAtOnce)) << report;
    EXPECT_EQ(ValueAfter(report, "dropped"), connected) << report;
    EXPECT_EQ(ValueAfter(report, "answered"), c.answered ? connected : 0) << report;
    EXPECT_LE(most_threads, kMaxRequestsAtOnce + kServiceOwnThreads);
    EXPECT_GT(most_threads, 0u) << "no thread of the service's process was seen";

    EXPECT_EQ(Ask(Request(child_, Quoted(child_) + " exit=4")), Reply(0, 4));
  }
}

}  // namespace
}  // namespace test
}  // namespace vrq
