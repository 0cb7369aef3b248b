// The downloader over a transport that serves local folders: the retry schedule across
// servers, the size and signature checks, and the stamped fetch.
#include "network/downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "publisher/dsa_sign.h"
#include "signature/file_signature.h"
#include "tests/native/demo_key.h"
#include "tests/native/file_times.h"
#include "tests/native/folder_transport.h"
#include "tests/native/retry_schedule.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::ExpectSchedule;
using test::FolderTransport;
using test::kSchedules;
using test::Schedule;
using test::ModificationTime;
using test::PathExists;
using test::ReadWholeFile;
using test::SetModificationTime;
using test::TempFolder;
using test::WriteWholeFile;

// A modification time in seconds shared by the stamp tests; the stamp texts in the tables spell
// out this same number, or differ from it by one.
constexpr int64_t kStamp = 1700000000;

// Sets up a Downloader over a FolderTransport that maps server URLs to local folders. server_
// holds what the servers serve, temp_ is the downloader's working folder and local_ holds the
// destinations. Every pause, progress report and log entry is kept, so each test can compare them
// after a call.
class DownloaderTest : public ::testing::Test {
 protected:
  DownloaderTest() {
    // Working copies such as "onefile" and "stamp.tmp" land here, and the tests check afterwards
    // that they are gone.
    downloader_.temp_folder = temp_.path();
    // Pauses are recorded instead of slept, so a test can compare the schedule (for example 1000,
    // 2000, 2000, 2000 ms) without waiting.
    downloader_.wait = [this](uint32_t milliseconds) { waits_.push_back(milliseconds); };
    // The first available server in name order, every time.
    downloader_.servers().random = [] { return 0; };
    // Only the main list is consulted until a test switches the priorities, as the sfx test does.
    downloader_.servers().SetPriorities("main");
  }

  ServerDefinitions& servers() { return downloader_.servers(); }

  // A server "http://<host>/rx" that serves the server folder.
  void AddServedServer(const std::string& host) {
    transport_.Serve("http://" + host + "/rx", server_.path());
    // Both steps are needed: without AddServer the downloader never picks the server, and without
    // Serve every request to it fails.
    servers().AddServer(kServersMain, ServerRecord{"http://" + host + "/rx", host, "", true});
  }

  // A file on the server, signed with a trailer; its path.
  std::string ServerFile(const std::string& name, const std::string& content) {
    const std::string path = server_.File(name);
    WriteWholeFile(path, content);
    // An empty result means the trailer was appended; the returned path holds the trailer bytes
    // too, so sizes read from it count them.
    EXPECT_EQ(AppendTrailer(path, test::DemoKey()), "");
    return path;
  }
  void ServerStamp(const std::string& name, const std::string& text) {
    // The stamp sits beside the file as "<name>.stamp", the first URL a stamped fetch requests.
    WriteWholeFile(server_.File(name + ".stamp"), text);
  }

  // Matches level, category and the whole text exactly; tests that reset log_ before a call see
  // only that call's entries.
  bool Logged(int level, int category, const std::string& text) const {
    for (const LogEntry& entry : log_.entries())
      if (entry.level == level && entry.category == category && entry.text == text) return true;
    return false;
  }

  TempFolder server_, temp_, local_;
  SetupLog log_;
  FolderTransport transport_;
  // Pairs of progress code and value, in the order the downloader reported them.
  std::vector<std::pair<int, int64_t>> progress_;
  std::vector<uint32_t> waits_;
  // Declared after log_, transport_ and progress_, so those members are built before the
  // downloader that refers to them.
  Downloader downloader_{log_, transport_, [this](int code, int64_t value, const std::string&) {
                           progress_.emplace_back(code, value);
                           return 0;
                         }};
};

TEST_F(DownloaderTest, FileThatFailsEverywhereGetsFourAttemptsOnTheFirstServerAndOneOnEachOther) {
  // The defaults the fixture starts from, before any schedule is applied.
  EXPECT_EQ(downloader_.retries, 3);
  EXPECT_EQ(downloader_.pause, 1);
  // Each server fails its own way; the error of the last attempt is returned.
  const struct { const char* host; uint32_t error; } kServers[] = {
      {"s1", FolderTransport::kCannotConnect}, {"s2", FolderTransport::kHttpError}, {"s3", 5}};
  std::vector<std::string> urls;
  for (const auto& s : kServers) {
    // Every request under this prefix fails with the given error, whatever file is asked for.
    transport_.FailServer(std::string("http://") + s.host + "/rx", s.error);
    urls.push_back(std::string("http://") + s.host + "/rx/prod-rx_pro.vpu");
  }
  const std::string destination = local_.File("prod-rx_pro.vpu");
  for (const Schedule& schedule : kSchedules) {
    SCOPED_TRACE("retries " + std::to_string(schedule.retries) + ", pause " + std::to_string(schedule.pause));
    // Entering the servers again makes them available.
    for (const auto& s : kServers)
      servers().AddServer(kServersMain, ServerRecord{std::string("http://") + s.host + "/rx", s.host, "", true});
    // The downloader has no current server unless a selection succeeds, and then it makes no
    // request at all.
    ASSERT_TRUE(servers().SelectAny(false));
    // A fresh log, so the Logged checks below see only this schedule's entries.
    log_ = SetupLog();
    WriteWholeFile(destination, "an older copy");

    // ExpectSchedule gets a callback that clears the requests and one that counts the requests for
    // a URL, so it can check the attempts per server and the recorded waits.
    const uint32_t result = ExpectSchedule(
        downloader_, schedule, destination, "prod-rx_pro.vpu", urls, [this] { transport_.requests.clear(); },
        [this](const std::string& url) {
          return static_cast<int>(std::count(transport_.requests.begin(), transport_.requests.end(), url));
        },
        &waits_);
    // The last attempt is on s3, so its error 5 comes back, not the errors of s1 or s2.
    EXPECT_EQ(result, 5u);
    // One server after the other.
    std::vector<std::string> in_order;
    // attempts[i] copies of urls[i]; for example attempts {4, 1, 1} give s1 four times, then s2
    // and s3 once each.
    for (size_t i = 0; i < urls.size(); ++i) in_order.insert(in_order.end(), schedule.attempts[i], urls[i]);
    EXPECT_EQ(transport_.requests, in_order);
    // One debug line per server, with the server's position as "try" and the error that server
    // gave.
    EXPECT_TRUE(Logged(lvl::dbg, cat::internet,
                       "while trying to get file 'prod-rx_pro.vpu', error 0x20000004 has occured, try 1"));
    EXPECT_TRUE(Logged(lvl::dbg, cat::internet,
                       "while trying to get file 'prod-rx_pro.vpu', error 0x20000006 has occured, try 2"));
    EXPECT_TRUE(Logged(lvl::dbg, cat::internet,
                       "while trying to get file 'prod-rx_pro.vpu', error 0x00000005 has occured, try 3"));
    // The closing line counts the servers tried and repeats the last error.
    EXPECT_TRUE(Logged(lvl::min, cat::internet,
                       "tried 3 servers to get file 'prod-rx_pro.vpu', but failed (0x00000005)"));
  }
}

TEST_F(DownloaderTest, AFetchThatSucceedsEndsTheRetries) {
  const std::string destination = local_.File("servers.def");
  // No server chosen: nothing is fetched, and nothing is said to have failed.
  EXPECT_EQ(downloader_.GetFileWithRetry(destination, "servers.def", -1), 0u);
  EXPECT_TRUE(transport_.requests.empty());

  // The first server keeps failing; the second has the file.
  servers().AddServer(kServersMain, ServerRecord{"http://a-down/rx", "a-down", "", true});
  transport_.FailServer("http://a-down/rx", FolderTransport::kCannotConnect);
  AddServedServer("b-up");
  const std::string served = ServerFile("servers.def", "[servers]\r\ncount=0\r\n");
  ASSERT_TRUE(servers().SelectAny(false));
  EXPECT_EQ(downloader_.GetFileWithRetry(destination, "servers.def", -1), 0u);
  // Four requests to a-down (the first attempt and three retries), then one to b-up, which
  // succeeds.
  EXPECT_EQ(transport_.requests.size(), 5u);
  EXPECT_EQ(transport_.requests.back(), "http://b-up/rx/servers.def");
  // One wait before each of the four later requests: 1000 ms before the first retry, 2000 ms
  // before each after it.
  EXPECT_EQ(waits_, (std::vector<uint32_t>{1000, 2000, 2000, 2000}));
  EXPECT_EQ(ReadWholeFile(destination), ReadWholeFile(served));
  // A failing first server that is followed by a success must not be logged as a failed download.
  for (const LogEntry& entry : log_.entries())
    EXPECT_EQ(entry.text.find("but failed"), std::string::npos) << entry.text;

  // The second server stays current: the next file needs one attempt.
  transport_.requests.clear();
  // Same content rules as before: the file is signed with a trailer.
  ServerFile("addfiles_rx_pro.def", "x");
  EXPECT_EQ(downloader_.GetFileWithRetry(local_.File("addfiles_rx_pro.def"), "addfiles_rx_pro.def", -1), 0u);
  // b-up is asked first and answers, so a-down is not tried again.
  EXPECT_EQ(transport_.requests, std::vector<std::string>{"http://b-up/rx/addfiles_rx_pro.def"});
}

TEST_F(DownloaderTest, FetchVerifiedAcceptsOnlyTheExpectedSizeAndSignature) {
  AddServedServer("up");
  ASSERT_TRUE(servers().SelectAny(false));
  // No retries, so each case makes a single request to the only server.
  downloader_.retries = 0;
  const std::string good = ServerFile("good.vpu", "package bytes");
  const int64_t good_size = static_cast<int64_t>(ReadWholeFile(good).size());
  const std::string changed = ServerFile("changed.vpu", "package bytes");
  // Overwrites the first seven bytes in capitals and keeps the trailer, so the size still matches
  // but the signature no longer does.
  WriteWholeFile(changed, "PACKAGE" + ReadWholeFile(changed).substr(7));
  WriteWholeFile(server_.File("digest.vpu"), "package bytes");
  // A digest block in place of a DSA trailer; the empty prefix means no lines are skipped.
  ASSERT_EQ(AppendDigestBlock(server_.File("digest.vpu"), ""), "");
  const int64_t digest_size = static_cast<int64_t>(ReadWholeFile(server_.File("digest.vpu")).size());
  // Pins as the bytes in front of the trailer marker stand; another signed file's for a wrong one.
  const std::string good_bytes = ReadWholeFile(good);
  // Takes 40 bytes from 48 before the end, leaving out the last 8 bytes of the file.
  const std::string good_pin = good_bytes.substr(good_bytes.size() - 48, 40);
  const std::string other_bytes = ReadWholeFile(ServerFile("other.vpu", "package bytez"));
  const std::string other_pin = other_bytes.substr(other_bytes.size() - 48, 40);
  // Two different contents must give different pins, or the wrong-pin case would prove nothing.
  ASSERT_NE(good_pin, other_pin);
  // The pointers point into good_pin and other_pin, which outlive kCases.
  const auto pin = [](const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); };

  const struct {
    const char* name;
    int64_t size;
    const uint8_t* pinned;
    int mode;
    uint32_t result;
  } kCases[] = {
      {"good.vpu", good_size, nullptr, 2, 0},
      {"good.vpu", good_size, pin(good_pin), 2, 0},
      {"good.vpu", good_size, pin(other_pin), 2, kSetupPackageBroken},
      {"good.vpu", good_size + 1, nullptr, 2, kSetupPackageBroken},
      {"good.vpu", good_size - 1, nullptr, 2, kSetupPackageBroken},
      {"changed.vpu", good_size, nullptr, 2, kSetupPackageBroken},
      {"digest.vpu", digest_size, nullptr, 2, kSetupPackageBroken},  // mode 2 wants a DSA signature
      {"digest.vpu", digest_size, nullptr, 3, 0},
      {"missing.vpu", good_size, nullptr, 2, FolderTransport::kHttpError},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size) + " mode " + std::to_string(c.mode) +
                 (c.pinned ? " pinned" : ""));
    // A fresh server list each time: failures strike the only server off.
    servers().AddServer(kServersMain, ServerRecord{"http://up/rx", "up", "", true});
    ASSERT_TRUE(servers().SelectAny(false));
    const std::string destination = local_.File("package.vpu");
    WriteWholeFile(destination, "an older copy");
    // A size off by one byte in either direction, a wrong pin, changed bytes or the wrong kind of
    // signature for the mode all give kSetupPackageBroken.
    EXPECT_EQ(downloader_.FetchVerified(destination, c.name, c.size, c.pinned, c.mode), c.result);
    // On any failure the destination is removed, older copy included.
    if (c.result == 0)
      EXPECT_EQ(ReadWholeFile(destination), ReadWholeFile(server_.File(c.name)));
    else
      EXPECT_FALSE(PathExists(destination));
  }
  // The one server was tried and struck off.
  EXPECT_TRUE(Logged(lvl::min, cat::internet, "tried 1 servers to get file 'missing.vpu', but failed (0x20000006)"));
}

TEST_F(DownloaderTest, EnsureFileFetchesOnlyWhatIsNotAlreadyThere) {
  AddServedServer("up");
  const std::string served = ServerFile("rx_pro_core-1f2.vpu", "core package");
  const int64_t size = static_cast<int64_t>(ReadWholeFile(served).size());
  FileSignature signature;
  ASSERT_TRUE(ReadFileSignature(served, &signature));
  uint8_t other_signature[40];
  // The same signature with the low bit of its first byte flipped, so it differs in one bit only.
  std::copy(signature.field, signature.field + 40, other_signature);
  other_signature[0] ^= 1;
  // The downloader's working copy, which a fetch leaves behind.
  const std::string fetched = temp_.File("onefile");
  const std::string destination = local_.File("rx_pro_core-1f2.vpu");

  const struct {
    const char* name;
    const char* present;  // the destination before, null for none; "served" for the server's
    const uint8_t* expected_signature;
    uint32_t result;
    bool fetches;
  } kCases[] = {
      {"already there", "served", signature.field, 0, false},
      {"already there, no pinned signature", "served", nullptr, 0, false},
      {"missing", nullptr, signature.field, 0, true},
      {"another file", "an older package of another size", signature.field, 0, true},
      {"another signature pinned", "served", other_signature, kSetupPackageBroken, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    servers().AddServer(kServersMain, ServerRecord{"http://up/rx", "up", "", true});
    ASSERT_TRUE(servers().SelectAny(false));
    // Both files are removed, so each case starts only from what its row puts in place.
    std::remove(destination.c_str());
    std::remove(fetched.c_str());
    std::string before;
    if (c.present) {
      before = std::string(c.present) == "served" ? ReadWholeFile(served) : c.present;
      WriteWholeFile(destination, before);
    }
    transport_.requests.clear();
    progress_.clear();

    // The size includes the trailer, as read from the served file; mode 2 wants the DSA signature
    // ServerFile appended.
    EXPECT_EQ(downloader_.EnsureFile(destination, "rx_pro_core-1f2.vpu", size, c.expected_signature, 2),
              c.result);
    // A destination that already matches in size and signature needs no request, with or without a
    // pinned signature.
    EXPECT_EQ(!transport_.requests.empty(), c.fetches);
    if (c.fetches) {
      // A fetch reports exactly one progress entry: the overall total, set to the expected size.
      EXPECT_EQ(progress_, (std::vector<std::pair<int, int64_t>>{{kProgressOverallTotal, size}}));
      EXPECT_EQ(transport_.requests[0], "http://up/rx/rx_pro_core-1f2.vpu");
    } else {
      EXPECT_TRUE(progress_.empty());
    }
    if (c.result == 0) {
      EXPECT_EQ(ReadWholeFile(destination), ReadWholeFile(served));
      // The working copy stays after a fetch.
      EXPECT_EQ(PathExists(fetched), c.fetches);
    } else {
      // A rejected fetch leaves the earlier destination as it was and removes the working copy.
      EXPECT_EQ(ReadWholeFile(destination), before);
      EXPECT_FALSE(PathExists(fetched));
    }
  }

  // Size 0: the stamped fetch.
  transport_.requests.clear();
  // The stamp comes from the number string, so the text has no line ending.
  ServerStamp("rx_pro_core-1f2.vpu", std::to_string(kStamp));
  // A size of 0 switches EnsureFile to the stamped fetch, so the stamp is requested first.
  EXPECT_EQ(downloader_.EnsureFile(destination, "rx_pro_core-1f2.vpu", 0, nullptr, 2), 0u);
  ASSERT_FALSE(transport_.requests.empty());
  EXPECT_EQ(transport_.requests[0], "http://up/rx/rx_pro_core-1f2.vpu.stamp");
  // The fetched file takes the stamp as its modification time.
  EXPECT_EQ(ModificationTime(destination), kStamp);
}

TEST_F(DownloaderTest, StampedFileIsFetchedWhenTheServerStampDiffersFromTheLocalTime) {
  AddServedServer("up");
  ASSERT_TRUE(servers().SelectAny(false));
  const std::string served = ServerFile("prod-rx_pro.vpu", "new catalogue");
  const std::string destination = local_.File("prod-rx_pro.vpu");
  const std::string stamp_url = "http://up/rx/prod-rx_pro.vpu.stamp";
  const std::string file_url = "http://up/rx/prod-rx_pro.vpu";

  const struct {
    const char* name;
    const char* stamp;  // the ".stamp" text, null when the server has none (404)
    int64_t local_time;  // -1: no local copy
    bool fetches;
    int64_t time_after;  // the destination's time afterwards, -1 when not set
  } kCases[] = {
      {"equal", "1700000000\r\n", kStamp, false, kStamp},
      {"one second older", "1699999999\r\n", kStamp, true, kStamp - 1},
      {"one second newer", "1700000001", kStamp, true, kStamp + 1},
      {"no local copy", "1700000000", -1, true, kStamp},
      {"atoi reading", "  1700000000 seconds", kStamp, false, kStamp},
      // Only the first 32 bytes count: the number is cut to its first two digits.
      {"beyond 32 bytes", "                              1700000000", kStamp, true, 17},
      {"unreadable stamp", nullptr, kStamp, true, -1},
      // A stamp is a number: more than its limit is refused unread, as if there were none.
      {"stamp beyond its limit", "                                                                "
                                 "                                                                "
                                 "                                                                "
                                 "                                                                "
                                 "1700000000", kStamp, true, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Removed every time, so the unreadable-stamp case finds no stamp left from the case before
    // it.
    std::remove(server_.File("prod-rx_pro.vpu.stamp").c_str());
    if (c.stamp) ServerStamp("prod-rx_pro.vpu", c.stamp);
    std::remove(destination.c_str());
    if (c.local_time >= 0) {
      WriteWholeFile(destination, "old catalogue");
      ASSERT_TRUE(SetModificationTime(destination, c.local_time));
    }
    transport_.requests.clear();
    // size_limits records the limit given with each request, in request order.
    transport_.size_limits.clear();

    // Every case returns 0, even when the stamp is missing or refused; only the requests and the
    // destination differ.
    EXPECT_EQ(downloader_.GetNewerStampedFile(destination, "prod-rx_pro.vpu", 2, nullptr), 0u);

    if (c.fetches) {
      // A differing, missing or refused stamp leads to a request for the file itself, right after
      // the stamp.
      EXPECT_EQ(transport_.requests, (std::vector<std::string>{stamp_url, file_url}));
      // Neither size is known: each is held to the limit of its kind.
      EXPECT_EQ(transport_.size_limits, (std::vector<int64_t>{kStampSizeLimit, kListSizeLimit}));
      EXPECT_EQ(ReadWholeFile(destination), ReadWholeFile(served));
    } else {
      // An equal stamp ends the call after the stamp request and leaves the old copy untouched.
      EXPECT_EQ(transport_.requests, std::vector<std::string>{stamp_url});
      EXPECT_EQ(ReadWholeFile(destination), "old catalogue");
    }
    // With no readable stamp, no time is set, so the time is not checked.
    if (c.time_after >= 0) {
      EXPECT_EQ(ModificationTime(destination), c.time_after);
    }
    // The stamp's working file is removed after each call, whether or not the file was fetched.
    EXPECT_FALSE(PathExists(temp_.File("stamp.tmp")));
  }
}

TEST_F(DownloaderTest, StampedFileThatIsEmptyOrBrokenLeavesTheDestination) {
  AddServedServer("up");
  ASSERT_TRUE(servers().SelectAny(false));
  // No retries, so a failure strikes off the only server at once; that server is added again
  // before each case.
  downloader_.retries = 0;
  const std::string destination = local_.File("servers_mirror.def");
  const std::string onefile = temp_.File("onefile");
  // A digest over the lines that do not begin with ";".
  const std::string commented = server_.File("commented.def");
  // The digest is made over the lines that do not begin with ";".
  WriteWholeFile(commented, "[servers]\r\n;note\r\ncount=0\r\n");
  ASSERT_EQ(AppendDigestBlock(commented, ";"), "");
  // The ";" line is then replaced and the digest block after it kept, so only a check that skips
  // ";" lines still accepts the file.
  WriteWholeFile(commented, "[servers]\r\n;another note\r\ncount=0\r\n" +
                                ReadWholeFile(commented).substr(std::string("[servers]\r\n;note\r\ncount=0\r\n").size()));
  WriteWholeFile(server_.File("empty.def"), "");
  ServerFile("changed.def", "[servers]\r\n");
  // "[servers]" is 9 bytes; capitalising it keeps the trailer, so the size stays the same but the
  // signature no longer matches.
  WriteWholeFile(server_.File("changed.def"), "[SERVERS]" + ReadWholeFile(server_.File("changed.def")).substr(9));

  const struct {
    const char* name;
    int mode;
    const char* prefix;
    uint32_t result;
  } kCases[] = {
      {"empty.def", 2, nullptr, 2},
      {"changed.def", 2, nullptr, kSetupPackageBroken},
      {"commented.def", 3, nullptr, kSetupPackageBroken},  // without the prefix the digest differs
      {"commented.def", 3, ";", 0},
      {"missing.def", 3, nullptr, FolderTransport::kHttpError},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (c.prefix ? " with prefix" : ""));
    servers().AddServer(kServersMain, ServerRecord{"http://up/rx", "up", "", true});
    ASSERT_TRUE(servers().SelectAny(false));
    WriteWholeFile(destination, "the mirror list before");
    ASSERT_TRUE(SetModificationTime(destination, kStamp));
    // A stamp that differs from the local kStamp, so every case goes on to fetch the file.
    ServerStamp(c.name, "1800000000");
    log_ = SetupLog();

    EXPECT_EQ(downloader_.GetNewerStampedFile(destination, c.name, c.mode, c.prefix), c.result);
    if (c.result == 0) {
      // On success the destination is the served file and carries the stamp's time.
      EXPECT_EQ(ReadWholeFile(destination), ReadWholeFile(commented));
      EXPECT_EQ(ModificationTime(destination), 1800000000);
      continue;
    }
    EXPECT_EQ(ReadWholeFile(destination), "the mirror list before");
    EXPECT_EQ(ModificationTime(destination), kStamp);
    // The working copy "onefile" is removed on every failure.
    EXPECT_FALSE(PathExists(onefile));
    if (c.result == FolderTransport::kHttpError) {
      // The failure is logged with the working copy's path, not the destination's.
      EXPECT_TRUE(Logged(lvl::min, cat::file,
                         "GetNewerStampedFile:GetFileWithRetry failed: " + onefile + ", missing.def, error: 0x20000006"));
    }
  }

  // A proxy that wants credentials ends the stamped fetch at once.
  servers().AddServer(kServersMain, ServerRecord{"http://up/rx", "up", "", true});
  ASSERT_TRUE(servers().SelectAny(false));
  // Only the stamp URL fails, with the proxy's need for credentials.
  transport_.Fail("http://up/rx/commented.def.stamp", kSetupProxyNeedsAuth);
  transport_.requests.clear();
  EXPECT_EQ(downloader_.GetNewerStampedFile(destination, "commented.def", 3, ";"),
            kSetupProxyNeedsAuth);
  // No retry and no request for the file follow that error.
  EXPECT_EQ(transport_.requests, std::vector<std::string>{"http://up/rx/commented.def.stamp"});
  EXPECT_EQ(ReadWholeFile(destination), "the mirror list before");
}

TEST_F(DownloaderTest, FileUrlSourceIsStampedWithItsOwnModificationTime) {
  // The way an sfx installation's folder is entered, as a file URL.
  servers().SetPriorities("sfx");
  servers().AddServer(kServersSfx, ServerRecord{"file://" + server_.path(), "tmp sfx storage", "", true});
  ASSERT_TRUE(servers().SelectAny(true));
  const std::string source = ServerFile("servers.def", "[servers]\r\ncount=0\r\n");
  // No ".stamp" file is written here; the comparison uses the source file's own modification time.
  ASSERT_TRUE(SetModificationTime(source, kStamp));
  const std::string destination = local_.File("servers.def");
  const std::string url = "file://" + server_.path() + "/servers.def";

  const struct { const char* name; int64_t local_time; bool fetches; } kCases[] = {
      {"same time", kStamp, false},
      {"one second older", kStamp - 1, true},
      {"no local copy", -1, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove(destination.c_str());
    if (c.local_time >= 0) {
      WriteWholeFile(destination, "old");
      ASSERT_TRUE(SetModificationTime(destination, c.local_time));
    }
    transport_.requests.clear();
    EXPECT_EQ(downloader_.GetNewerStampedFile(destination, "servers.def", 2, nullptr), 0u);
    // A file URL needs no stamp request: either the file alone is read, or nothing is when the
    // times are equal.
    EXPECT_EQ(transport_.requests, c.fetches ? std::vector<std::string>{url} : std::vector<std::string>{});
    EXPECT_EQ(ReadWholeFile(destination), c.fetches ? ReadWholeFile(source) : "old");
    // A copied file takes the source's time; an unchanged one keeps its own.
    EXPECT_EQ(ModificationTime(destination), c.fetches ? kStamp : c.local_time);
  }
}

}  // namespace
}  // namespace vrq
