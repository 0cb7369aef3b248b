// The update service as the product meets it: installed in this machine's service manager,
// asked through its pipe by clients (the client program as a process of its own, and raw
// messages for requests no well-behaved client sends), starting signed programs and answering
// with their exit codes. Wine runs the service as the same ordinary user as the tests, so every
// command line ends with " /verysilent".
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "publisher/dsa_sign.h"
#include "service/pipe_request.h"
#include "service/pipe_security_win.h"
#include "system/handles.h"
#include "tests/native/demo_key.h"
#include "tests/native/temp_folder.h"
#include "tests/win/process_runner.h"
#include "tests/win/update_service_fixture.h"

namespace vrq {
namespace test {
namespace {

const char kVerysilent[] = " /verysilent";

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// update_service_client.exe as a process of its own, its output caught in a file.
class Client {
 public:
  Client(const std::vector<std::string>& arguments, const std::string& output)
      : output_(output) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    ScopedHandle file(CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file) << GetLastError();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = file.get();
    const std::string program = ProgramFolder() + "\\update_service_client.exe";
    std::string command = Quoted(program) + " " + JoinArguments(arguments);
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &process))
        << GetLastError();
    process_.reset(process.hProcess);
    ScopedHandle thread(process.hThread);
  }

  // Whether it has ended, after waiting up to 100 ms.
  bool Ended() const {
    return !process_ || WaitForSingleObject(process_.get(), 100) == WAIT_OBJECT_0;
  }

  // Its exit code (0xFFFFFFFF when it had to be ended) and all it printed.
  DWORD Finish(std::string* output) {
    DWORD code = 0xFFFFFFFF;
    if (!process_) return code;
    if (WaitForSingleObject(process_.get(), 60000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the client did not end within a minute";
      TerminateProcess(process_.get(), code);
      WaitForSingleObject(process_.get(), 10000);
    }
    GetExitCodeProcess(process_.get(), &code);
    process_.reset();
    *output = ReadWholeFile(output_);
    return code;
  }

 private:
  std::string output_;
  ScopedHandle process_;
};

TEST_F(UpdateServiceTest, SignedProgramRunsWithTheArgumentsAndItsExitCodeIsTheReply) {
  struct Case {
    std::vector<std::string> client_arguments;  // before the program's own
    std::vector<std::string> arguments;
    const char* printed;
  };
  const Case cases[] = {
      {{}, {"exit=20000010", "two words"}, "result 00000000 value 20000010\r\n"},
      {{"--session", "2x"}, {"exit=FFFFFFFE"}, "result 00000000 value FFFFFFFE\r\n"},
      {{"--session", ""}, {}, "result 00000000 value 00000000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(JoinArguments(c.arguments));
    DeleteFileA((child_ + ".ran").c_str());
    std::vector<std::string> arguments = c.client_arguments;
    arguments.push_back(child_);
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::string output;
    EXPECT_EQ(Client(arguments, folder_.File("client.txt")).Finish(&output), 0u) << output;
    EXPECT_EQ(output, c.printed);
    std::string expected = Quoted(child_);
    if (!c.arguments.empty()) expected += " " + JoinArguments(c.arguments);
    EXPECT_EQ(ReadMarker(child_).command_line, expected + kVerysilent);
  }
}

TEST_F(UpdateServiceTest, RequestOfAPathOnlyRunsTheProgramWithEmptyArguments) {
  const std::string unterminated = Copy("service_child.exe", "unterminated.exe");
  struct Case {
    std::string program, message;
  };
  // The message is read into a zero-filled buffer: without terminators it is a path alone too.
  for (const Case& c : {Case{child_, child_ + '\0'}, Case{unterminated, unterminated}}) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(Ask(c.message), Reply(0, 0));
    Marker marker = ReadMarker(c.program);
    EXPECT_TRUE(marker.exists);
    EXPECT_EQ(marker.command_line, kVerysilent);
  }
}

// A key pair of the test's own: a signature that is correct, but by someone else.
const DsaPrivateKey& OtherKey() {
  static const DsaPrivateKey key = GenerateDsaKey();
  return key;
}

TEST_F(UpdateServiceTest, UnsignedOrChangedProgramsAreNeverStarted) {
  const std::string unsigned_copy = Copy("service_child.exe", "unsigned.exe", false);
  const std::string other_key = Copy("service_child.exe", "other_key.exe", false);
  ASSERT_EQ(AppendTrailer(other_key, OtherKey()), "");
  // The changed byte is in the DOS stub's text: the copy still runs if it is ever started.
  const std::string changed = Copy("service_child.exe", "changed.exe");
  std::string bytes = ReadWholeFile(changed);
  const size_t dos = bytes.find("DOS mode");
  ASSERT_NE(dos, std::string::npos);
  bytes[dos] = 'd';
  ASSERT_TRUE(WriteWholeFile(changed, bytes));

  for (const std::string& program : {unsigned_copy, changed, other_key}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(Ask(Request(program, Quoted(program) + " exit=3")), Reply(2, 0));
    EXPECT_FALSE(ReadMarker(program).exists);
    // Started directly, the same file runs and leaves its marker.
    EXPECT_EQ(RunProgram(program, {"exit=3"}).exit_code, 3u);
    EXPECT_TRUE(ReadMarker(program).exists);
  }
}

// The service holds the program file without write or delete sharing from its check until the
// process exists: a file that someone else may write or delete is never checked nor run.
TEST_F(UpdateServiceTest, ProgramFileOpenForWritingOrDeletingElsewhereIsNeverStarted) {
  for (DWORD access : {static_cast<DWORD>(GENERIC_WRITE), static_cast<DWORD>(DELETE)}) {
    SCOPED_TRACE(access);
    ScopedHandle held(CreateFileA(child_.c_str(), access,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held) << GetLastError();
    EXPECT_EQ(Ask(Request(child_, Quoted(child_))), Reply(2, 0));
    EXPECT_FALSE(ReadMarker(child_).exists);
  }
  EXPECT_EQ(Ask(Request(child_, Quoted(child_))), Reply(0, 0));  // let go, it runs
}

// Any local user may ask, and the program runs with the service's rights: switches that choose
// where the engine reads or writes, or which account it configures, are refused in every
// spelling the engine accepts; words that only look like them are not.
TEST_F(UpdateServiceTest, SwitchesThatChooseFoldersOrAccountsAreRefused) {
  struct Case {
    std::string arguments;  // after the quoted program
    bool refused;
  };
  const Case cases[] = {
      {"/savelog C:\\x.log", true},
      {"/update -SaveLog x", true},
      {"\"/SRCPATH\" C:\\source", true},
      {"\"/destpath\"C:\\x", true},
      {"/update\t/sfxstorage\tC:\\x", true},
      {"/update\x01/DestPath\x02y", true},
      {"exit=1 /updsvcuser", true},
      {"-UPDSVCPWD secret", true},
      {"/savelogs x", false},
      {"C:\\x\\savelog.txt", false},
      {"x/destpath y", false},
      {"--srcpath y", false},
      {"/updsvcuserx y", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    DeleteFileA((child_ + ".ran").c_str());
    const std::string arguments = Quoted(child_) + " " + c.arguments;
    if (c.refused) {
      EXPECT_EQ(Ask(Request(child_, arguments)), Reply(2, ERROR_ACCESS_DENIED));
      EXPECT_FALSE(ReadMarker(child_).exists);
    } else {
      EXPECT_EQ(Ask(Request(child_, arguments)), Reply(0, 0));
      EXPECT_EQ(ReadMarker(child_).command_line, arguments + kVerysilent);
    }
  }
}

// The arguments are cut to 992 characters before " /verysilent" is added, and the switches are
// looked for in what the program is given: a cut that ends on a refused switch refuses, a
// refused switch cut away does not.
TEST_F(UpdateServiceTest, LongArgumentsAreCutBeforeTheSilentSwitch) {
  const std::string head = Quoted(child_) + " ";
  auto padded = [&head](const std::string& at_cut, const std::string& after_cut) {
    std::string text = head + std::string(992 - head.size() - at_cut.size(), 'a') + at_cut +
                       after_cut;
    return text + std::string(1500 - text.size(), 'z');
  };
  struct Case {
    std::string arguments;
    bool refused;
  };
  const Case cases[] = {
      {padded("", " exit=5"), false},
      {padded(" /savelog", "s x "), true},
      {padded(" /update", " /savelog x "), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.substr(985, 20));
    ASSERT_EQ(c.arguments.size(), 1500u);
    DeleteFileA((child_ + ".ran").c_str());
    if (c.refused) {
      EXPECT_EQ(Ask(Request(child_, c.arguments)), Reply(2, ERROR_ACCESS_DENIED));
      EXPECT_FALSE(ReadMarker(child_).exists);
    } else {
      EXPECT_EQ(Ask(Request(child_, c.arguments)), Reply(0, 0));
      EXPECT_EQ(ReadMarker(child_).command_line, c.arguments.substr(0, 992) + kVerysilent);
    }
  }
}

// Both programs wait for one event, which is set only once both have started: both requests are
// served at the same time or neither ends.
TEST_F(UpdateServiceTest, TwoRequestsAtTheSameTimeAreBothServed) {
  const std::string event_name = "vrq-service-test-" + std::to_string(GetCurrentProcessId());
  ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, event_name.c_str()));
  ASSERT_TRUE(event);
  const std::string first = Copy("service_child.exe", "first.exe");
  const std::string second = Copy("service_child.exe", "second.exe");
  Client one({first, "event=" + event_name, "exit=1"}, folder_.File("one.txt"));
  Client two({second, "event=" + event_name, "exit=2"}, folder_.File("two.txt"));
  const Marker first_ran = AwaitMarker(first), second_ran = AwaitMarker(second);
  EXPECT_TRUE(first_ran.exists);
  EXPECT_TRUE(second_ran.exists);
  ASSERT_TRUE(SetEvent(event.get()));

  std::string output;
  EXPECT_EQ(one.Finish(&output), 0u);
  EXPECT_EQ(output, "result 00000000 value 00000001\r\n");
  EXPECT_EQ(two.Finish(&output), 0u);
  EXPECT_EQ(output, "result 00000000 value 00000002\r\n");
}

TEST_F(UpdateServiceTest, StoppingWhileAClientWaitsAnswersItWithResultOne) {
  Client client({child_, "wait"}, folder_.File("client.txt"));
  const Marker marker = AwaitMarker(child_);
  ASSERT_TRUE(marker.exists);
  EXPECT_TRUE(Stop());
  std::string output;
  EXPECT_EQ(client.Finish(&output), 0u);
  EXPECT_EQ(output, "result 00000001 value FFFFFFFF\r\n");
  EndProcess(marker.pid);
}

// No client is connected: the pipe thread's wait for one ends on the stop, the service stops,
// its pipe is gone, and it starts again and serves.
TEST_F(UpdateServiceTest, StoppingWhileIdleEndsThePipeThread) {
  ASSERT_TRUE(Stop());
  SERVICE_STATUS status = {};
  ASSERT_TRUE(QueryServiceStatus(service_.get(), &status));
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  ScopedHandle pipe(CreateFileA(kUpdateServicePipeName, kPipeClientRights, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(pipe);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RunProgram(ProgramFolder() + "\\update_service_client.exe", {child_}).exit_code, 2u);

  ASSERT_TRUE(StartServiceA(service_.get(), 0, nullptr)) << GetLastError();
  ASSERT_EQ(SettledState(), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Ask(Request(child_, Quoted(child_) + " exit=9")), Reply(0, 9));
}

TEST_F(UpdateServiceTest, BadRequestsAreAnsweredOrClosedAndTheServiceServesOn) {
  std::string garbage;
  for (size_t i = 0; garbage.size() < 32767; ++i) garbage += static_cast<char>('!' + i % 90);
  struct Case {
    const char* name;
    std::string message;
    std::string reply;  // empty: closed without one
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"32767 bytes without terminators", garbage, Reply(2, ERROR_ACCESS_DENIED)},  // no path below the service
      {"32 KiB, one byte more than a request may have", garbage + "!", ""},
      {"a folder", Request(folder_.File("folder"), Quoted(folder_.File("folder"))), Reply(2, 0)},
      {"a missing file", Request(folder_.File("missing.exe"), ""), Reply(2, 0)},
      {"an unsigned file", Request(folder_.File("text.txt"), ""), Reply(2, 0)},
      {"a signed file that is no program", Request(folder_.File("signed.txt"), ""),
       Reply(2, ERROR_BAD_EXE_FORMAT)},
  };
  ASSERT_TRUE(CreateDirectoryA(folder_.File("folder").c_str(), nullptr)) << GetLastError();
  ASSERT_TRUE(WriteWholeFile(folder_.File("text.txt"), "not a program"));
  ASSERT_TRUE(WriteWholeFile(folder_.File("signed.txt"), "not a program"));
  ASSERT_EQ(AppendTrailer(folder_.File("signed.txt"), DemoKey()), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ask(c.message), c.reply);
    DeleteFileA((child_ + ".ran").c_str());
    EXPECT_EQ(Ask(Request(child_, Quoted(child_) + " exit=4")), Reply(0, 4));
    EXPECT_TRUE(ReadMarker(child_).exists);
  }
}

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

std::string SidText(PSID sid) {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "?";
  std::unique_ptr<char, LocalFreer> owned(text);
  return text;
}

// The account the service runs under, from its process's token.
std::string ServiceAccountSid(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status = {};
  DWORD size = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                            sizeof status, &size))
    return "?";
  ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, status.dwProcessId));
  HANDLE token_handle = nullptr;
  if (!process || !OpenProcessToken(process.get(), TOKEN_QUERY, &token_handle)) return "?";
  ScopedHandle token(token_handle);
  std::vector<BYTE> user(256);
  if (!GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()),
                           &size))
    return "?";
  return SidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

// Network logons are refused before anything is allowed; local users get exactly a client's
// rights: reading and writing data, reading and writing attributes (the handle's read mode), and
// waiting. Above all not FILE_APPEND_DATA (FILE_GENERIC_WRITE carries it), which on a pipe is
// FILE_CREATE_PIPE_INSTANCE: with it any user could make instances of the service's pipe and
// receive other users' requests. The service's account and the administrators have full
// control. The list is read back through a client's handle to the pipe (this test runs as the
// service's account, which may read it); Wine keeps the list but enforces none of it.
TEST_F(UpdateServiceTest, PipeAccessListReadBack_UsersMayOnlyBeClients_WineDoesNotEnforce) {
  ScopedHandle pipe(CreateFileA(kUpdateServicePipeName, kPipeClientRights | READ_CONTROL, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(pipe) << GetLastError();
  PACL access_list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &access_list, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::unique_ptr<void, LocalFreer> owned(descriptor);
  ASSERT_NE(access_list, nullptr);  // no list at all would let everyone in

  std::vector<std::string> entries;
  for (DWORD i = 0; i < access_list->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    ASSERT_TRUE(GetAce(access_list, i, reinterpret_cast<void**>(&header)));
    ASSERT_TRUE(header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                header->AceType == ACCESS_DENIED_ACE_TYPE);
    // Both kinds of entry share one layout.
    auto* entry = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    ACCESS_MASK mask = entry->Mask;
    GENERIC_MAPPING file_rights = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                   FILE_ALL_ACCESS};
    MapGenericMask(&mask, &file_rights);
    char text[32];
    std::snprintf(text, sizeof text, " %08lX ", static_cast<unsigned long>(mask));
    entries.push_back((header->AceType == ACCESS_DENIED_ACE_TYPE ? "deny" : "allow") +
                      std::string(text) + SidText(&entry->SidStart));
  }
  char all[16];
  std::snprintf(all, sizeof all, "%08lX", static_cast<unsigned long>(FILE_ALL_ACCESS));
  // FILE_READ_DATA 1, FILE_WRITE_DATA 2, FILE_READ_ATTRIBUTES 80, FILE_WRITE_ATTRIBUTES 100,
  // SYNCHRONIZE 100000; FILE_CREATE_PIPE_INSTANCE (4) is not among them.
  const std::string client = "00100183";
  const std::vector<std::string> expected = {
      std::string("deny ") + all + " S-1-5-2",                         // network logons
      std::string("allow ") + all + " " + ServiceAccountSid(service_.get()),
      std::string("allow ") + all + " S-1-5-32-544",                   // administrators
      std::string("allow ") + client + " S-1-5-11",                    // authenticated users
  };
  EXPECT_EQ(entries, expected);
}

// "/version" shows its box in every mode. Where it can be shown (under Wine: a program that
// lands on the service's own window station) it is answered as a user would; on a desktop
// without a display it answers nothing by itself.
TEST_F(UpdateServiceTest, TheRealEngineAnswersItsVersion) {
  const std::string engine = Copy("setup_rx_pro.exe", "setup_rx_pro.exe");
  Client client({engine, "/version", "/verysilent"}, folder_.File("client.txt"));
  for (int i = 0; i < 300 && !client.Ended(); ++i) PressOkOnBox("Version");
  std::string output;
  EXPECT_EQ(client.Finish(&output), 0u);
  EXPECT_EQ(output, "result 00000000 value 20000001\r\n");
}

// A signed program anywhere but below the service's folder runs beside files its caller chose:
// the engine adds the "CmdLine" of the admin.ini beside it to its arguments (the refused
// switches would come in that way) and loads libraries from its own folder first. Such a
// program is refused, however its path is spelt.
TEST_F(UpdateServiceTest, ProgramsOutsideTheServicesFolderAreNeverStarted) {
  const std::string engine = CopyTo(caller_, "setup_rx_pro.exe", "setup_rx_pro.exe");
  const std::string chosen = caller_.File("chosen.log");
  ASSERT_TRUE(WriteWholeFile(caller_.File("admin.ini"), "[Admin]\r\nCmdLine=/savelog " + chosen + "\r\n"));
  EXPECT_EQ(Ask(Request(engine, Quoted(engine) + " /checkupdate")), Reply(2, ERROR_ACCESS_DENIED));
  EXPECT_FALSE(PathExists(chosen)) << "the engine run by the service wrote where the caller chose";

  const std::string outside = CopyTo(caller_, "service_child.exe", "child.exe");
  // The caller's folder reached from inside the service's by "..".
  std::string climbing = folder_.path();
  for (char c : folder_.path().substr(2))
    if (c == '\\') climbing += "\\..";
  climbing += caller_.path().substr(2) + "\\child.exe";
  for (const std::string& path : {outside, climbing}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Ask(Request(path, Quoted(path) + " exit=7")), Reply(2, ERROR_ACCESS_DENIED));
    EXPECT_FALSE(ReadMarker(outside).exists);
  }
  // The same program inside is started, also by a path that climbs out and back in.
  const std::string inside = Copy("service_child.exe", "inside.exe");
  const std::string roundabout = folder_.path() + "\\..\\" +
                                 folder_.path().substr(folder_.path().find_last_of('\\') + 1) + "\\inside.exe";
  EXPECT_EQ(Ask(Request(roundabout, Quoted(roundabout) + " exit=7")), Reply(0, 7));
  EXPECT_TRUE(ReadMarker(inside).exists);
}

}  // namespace
}  // namespace test
}  // namespace vrq
