// The update service's hold on the program it starts: no part of the path below the service's
// folder may be a link, nothing held can be changed between the check and the start, and the
// file that is started is the file that was checked, however fast an attacker switches what
// the path leads to. The attacker is tests/tools/link_switcher.exe; the programs are copies of
// service_child.exe, the unsigned one with another letter in its bytes, so that the reply's exit
// code tells which of the two ran.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "publisher/dsa_sign.h"
#include "system/handles.h"
#include "tests/native/temp_folder.h"
#include "tests/win/file_links.h"
#include "tests/win/process_runner.h"
#include "tests/win/update_service_fixture.h"

namespace vrq {
namespace test {
namespace {

constexpr DWORD kSignedVariant = 'O';    // service_child.exe as built
constexpr DWORD kUnsignedVariant = 'U';  // the copy with its letter changed
constexpr int kSwitchedRequests = 150;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Changes the letter that service_child.exe answers "variant" with.
bool SetVariant(const std::string& copy, char letter) {
  std::string bytes = ReadWholeFile(copy);
  const std::string mark = "service_child variant:O";
  const size_t at = bytes.find(mark);
  if (at == std::string::npos || bytes.find(mark, at + 1) != std::string::npos) return false;
  bytes[at + mark.size() - 1] = letter;
  return WriteWholeFile(copy, bytes);
}

// link_switcher.exe at work until it is stopped.
class Switcher {
 public:
  Switcher(std::vector<std::string> arguments, const std::string& stop_file)
      : stop_file_(stop_file) {
    arguments.push_back(stop_file);
    process_.reset(StartProgram(ProgramFolder() + "\\link_switcher.exe", arguments));
    EXPECT_TRUE(process_) << GetLastError();
  }
  ~Switcher() { Stop(); }

  bool Running() const {
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
  }

  // True when it ended by itself, as told.
  bool Stop() {
    if (!process_) return false;
    WriteWholeFile(stop_file_, "stop");
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process_.get(), 30000) != WAIT_OBJECT_0) {
      TerminateProcess(process_.get(), code);
      WaitForSingleObject(process_.get(), 10000);
    }
    GetExitCodeProcess(process_.get(), &code);
    process_.reset();
    return code == 0;
  }

 private:
  std::string stop_file_;
  ScopedHandle process_;
};

// Links made for a case, taken away after it (a Unix link cannot be removed from Windows).
class PlantedLinks {
 public:
  ~PlantedLinks() {
    for (const std::string& link : links_) {
      RemoveUnixLink(link);
      RemoveDirectoryA(link.c_str());  // a junction
    }
  }
  bool Plant(const std::string& link, const std::string& target) {
    links_.push_back(link);
    return MakeFolderLink(link, target) != LinkKind::kNone;
  }

 private:
  std::vector<std::string> links_;
};

std::string Summary(const std::map<std::string, int>& replies) {
  std::ostringstream text;
  for (const auto& reply : replies)
    text << reply.first.substr(0, 8) << "/" << reply.first.substr(9, 8) << " x" << reply.second
         << "; ";
  return text.str();
}

// Requests `program` "variant" up to `count` times, or until the unsigned copy has run: the
// replies and how often each came.
std::map<std::string, int> AskRepeatedly(const std::string& program, int count) {
  std::map<std::string, int> replies;
  for (int i = 0; i < count && replies.count(Reply(0, kUnsignedVariant)) == 0; ++i)
    ++replies[Ask(Request(program, Quoted(program) + " variant"))];
  return replies;
}

class UpdateServiceProgramTest : public UpdateServiceTest {
 protected:
  void SetUp() override {
    UpdateServiceTest::SetUp();
    for (const char* name : {"signed", "unsigned"})
      ASSERT_TRUE(CreateDirectoryA(folder_.File(name).c_str(), nullptr)) << GetLastError();
    signed_ = Copy("service_child.exe", "signed\\child.exe");
    unsigned_ = Copy("service_child.exe", "unsigned\\child.exe", false);
    ASSERT_TRUE(SetVariant(unsigned_, static_cast<char>(kUnsignedVariant)));
    // Both copies run when started directly, and answer with their letters.
    ASSERT_EQ(RunProgram(signed_, {"variant"}).exit_code, kSignedVariant);
    ASSERT_EQ(RunProgram(unsigned_, {"variant"}).exit_code, kUnsignedVariant);
  }

  std::string signed_, unsigned_;
};

// A link anywhere below the service's folder, to a folder inside it or outside: refused before
// anything behind it is opened, whatever it leads to.
TEST_F(UpdateServiceProgramTest, PathsThroughALinkAreRefused_UnixLinksStandInForJunctions) {
  struct Case {
    const char* name;
    std::string link, target, program;
  };
  const Case cases[] = {
      {"to a folder inside", folder_.File("inside"), folder_.File("signed"),
       folder_.File("inside\\child.exe")},
      {"to a folder outside", folder_.File("outside"), caller_.path(),
       folder_.File("outside\\child.exe")},
      {"further down", folder_.File("signed\\down"), folder_.File("signed"),
       folder_.File("signed\\down\\child.exe")},
  };
  CopyTo(caller_, "service_child.exe", "child.exe");
  PlantedLinks links;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(links.Plant(c.link, c.target));
    DeleteFileA((signed_ + ".ran").c_str());
    EXPECT_EQ(Ask(Request(c.program, Quoted(c.program) + " exit=7")),
              Reply(2, ERROR_ACCESS_DENIED));
    EXPECT_FALSE(ReadMarker(signed_).exists);
    EXPECT_FALSE(ReadMarker(caller_.File("child.exe")).exists);
  }
  // The same program by its real path runs.
  EXPECT_EQ(Ask(Request(signed_, Quoted(signed_) + " exit=7")), Reply(0, 7));
}

// The switcher points one link at the signed and the unsigned copy in turn: the link is refused
// every time, and the unsigned copy never runs. (Following the link, a check of the signed copy
// and a start of the unsigned one soon meet.)
TEST_F(UpdateServiceProgramTest, SwitchingALinkNeverStartsTheUnsigned_UnixLinkForAJunction) {
  const std::string link = folder_.File("switched");
  PlantedLinks links;
  ASSERT_TRUE(links.Plant(link, folder_.File("signed")));
  Switcher switcher({"link", link, folder_.File("signed"), folder_.File("unsigned")},
                    caller_.File("stop"));
  const std::map<std::string, int> replies = AskRepeatedly(link + "\\child.exe", kSwitchedRequests);
  EXPECT_TRUE(switcher.Running()) << "the switcher gave up";
  EXPECT_TRUE(switcher.Stop());
  EXPECT_EQ(replies.count(Reply(0, kUnsignedVariant)), 0u) << Summary(replies);
  const std::map<std::string, int> refused = {{Reply(2, ERROR_ACCESS_DENIED), kSwitchedRequests}};
  EXPECT_EQ(replies, refused) << Summary(replies);
}

// Two real folders trade names all the time: the service holds the folders on the path and the
// file from the check to the start, so a request runs the signed copy or refuses, never the
// unsigned one. (A folder holding an open file may be renamed under Wine.)
TEST_F(UpdateServiceProgramTest, SwappingFoldersNeverStartsTheUnsignedProgram) {
  const std::string swapped = folder_.File("signed"), other = folder_.File("unsigned");
  Switcher switcher({"rename", swapped, other}, caller_.File("stop"));
  const std::map<std::string, int> replies =
      AskRepeatedly(swapped + "\\child.exe", kSwitchedRequests);
  EXPECT_TRUE(switcher.Running()) << "the switcher gave up";
  EXPECT_TRUE(switcher.Stop());
  EXPECT_EQ(replies.count(Reply(0, kUnsignedVariant)), 0u) << Summary(replies);
  // The signed copy was there for some of them; the others found nothing or the unsigned copy.
  EXPECT_GT(replies.count(Reply(0, kSignedVariant)), 0u) << Summary(replies);
  for (const auto& reply : replies)
    EXPECT_TRUE(reply.first == Reply(0, kSignedVariant) || reply.first == Reply(2, 0) ||
                reply.first == Reply(2, ERROR_ACCESS_DENIED))
        << Summary(replies);
}

// The test build's service pauses between the check and the start while the registry names a
// pause (tests/hooks/request_pause_hook_win.cpp).
class ServicePause {
 public:
  explicit ServicePause(const std::string& name)
      : held_(CreateEventA(nullptr, TRUE, FALSE, (name + ".held").c_str())),
        release_(CreateEventA(nullptr, TRUE, FALSE, (name + ".release").c_str())) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\VrqTestHooks", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    key_.reset(key);
    if (key) {
      EXPECT_EQ(RegSetValueExA(key, "VRQ_SERVICE_HOLD", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(name.c_str()),
                               static_cast<DWORD>(name.size() + 1)),
                ERROR_SUCCESS);
    }
  }
  ~ServicePause() {
    Release();
    if (key_) RegDeleteValueA(key_.get(), "VRQ_SERVICE_HOLD");
  }
  bool AwaitHeld() { return held_ && WaitForSingleObject(held_.get(), 30000) == WAIT_OBJECT_0; }
  void Release() {
    if (release_) SetEvent(release_.get());
  }

 private:
  struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
  };
  ScopedHandle held_, release_;
  std::unique_ptr<std::remove_pointer<HKEY>::type, KeyCloser> key_;
};

DWORD ErrorOf(BOOL done) { return done ? ERROR_SUCCESS : GetLastError(); }

// While the service holds the checked program, neither the file nor its folder can be written,
// deleted, renamed or replaced by anyone else.
TEST_F(UpdateServiceProgramTest, NothingHeldCanBeChangedBetweenTheCheckAndTheStart) {
  const std::string folder = folder_.File("signed");
  const std::string moved = folder_.File("moved");
  ServicePause pause("vrq-service-pause-" + std::to_string(GetCurrentProcessId()));
  std::string reply;
  std::thread asker([&] { reply = Ask(Request(signed_, Quoted(signed_) + " exit=6")); });
  const bool held = pause.AwaitHeld();
  struct Attempt {
    const char* name;
    std::function<DWORD()> run;
    DWORD refusal;  // a name in use cannot be replaced: access denied rather than sharing
  };
  const Attempt attempts[] = {
      {"open for writing",
       [&] {
         ScopedHandle file(CreateFileA(signed_.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
         return file ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
       },
       ERROR_SHARING_VIOLATION},
      {"delete", [&] { return ErrorOf(DeleteFileA(signed_.c_str())); }, ERROR_SHARING_VIOLATION},
      {"rename", [&] { return ErrorOf(MoveFileA(signed_.c_str(), (signed_ + ".old").c_str())); },
       ERROR_SHARING_VIOLATION},
      {"replace by another file",
       [&] {
         return ErrorOf(MoveFileExA(unsigned_.c_str(), signed_.c_str(), MOVEFILE_REPLACE_EXISTING));
       },
       ERROR_ACCESS_DENIED},
      {"rename its folder", [&] { return ErrorOf(MoveFileA(folder.c_str(), moved.c_str())); },
       ERROR_SHARING_VIOLATION},
  };
  if (held) {
    for (const Attempt& attempt : attempts) {
      SCOPED_TRACE(attempt.name);
      EXPECT_EQ(attempt.run(), attempt.refusal);
    }
  }
  pause.Release();
  asker.join();
  ASSERT_TRUE(held) << "the service never paused";
  EXPECT_EQ(reply, Reply(0, 6));
  EXPECT_TRUE(ReadMarker(signed_).exists);
}

}  // namespace
}  // namespace test
}  // namespace vrq
