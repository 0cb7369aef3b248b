// The transport against a server that attacks it (tests/peers/hostile_server.py): it stalls,
// trickles, sends without end, lies about sizes and framing, demands proxy credentials it has no
// right to. Each case runs with both engines: the socket engine straight to the server and the
// system's Internet library (Wine's WinInet) with the system's settings. Every transfer runs on
// a thread of its own and is waited for with a time-out, so an engine that never gives up fails
// its case instead of holding the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_stream.h"
#include "config/setup_log.h"
#include "network/connection_settings.h"
#include "network/http_protocol.h"
#include "network/syncer.h"
#include "network/text_helpers.h"
#include "tests/native/temp_folder.h"
#include "tests/win/test_surroundings.h"

namespace vrq {
namespace test {
namespace {

constexpr char kUser[] = "vrquser";
constexpr char kPassword[] = "pr0xy:pass";

// Small bounds, so that a server that stalls is given up on within seconds.
TransferLimits SmallLimits() {
  TransferLimits limits;
  limits.idle_ms = 1500;
  limits.deadline_base_ms = 3000;
  return limits;
}
// How long a test waits for one transfer (or one retried series) before it fails the case: far
// beyond the small bounds, far below what the stalling server would hold out.
constexpr DWORD kBoundMs = 12000;

std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return bytes;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Lowercase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The largest transfer file ("dld1.tmp" or "dld1.tmp.N") in a folder; 0 when there is none.
int64_t LargestTransferFile(const std::string& folder) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\dld1.tmp*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int64_t largest = 0;
  do {
    largest = std::max(largest, static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return largest;
}

enum Engine { kSocket, kLibrary };

// One transport and what its progress callback saw. Shared with the thread that runs the
// transfer, which may outlive the test when the engine never ends.
struct Transport {
  std::mutex mutex;
  std::vector<int> codes;
  int64_t block_bytes = 0;
  int64_t largest_transfer = 0;  // the transfer file's largest size at any callback
  std::string transfer_folder;
  DWORD start = 0;
  DWORD cancel_after_ms = INFINITE;  // the first callback after this long answers cancel
  std::atomic<bool> give_up{false};  // the test's bound passed: cancel whatever comes
  std::unique_ptr<Syncer> syncer;

  int Answer(int code, int64_t value) {
    std::lock_guard<std::mutex> lock(mutex);
    codes.push_back(code);
    if (code == kProgressBlock) block_bytes += value;
    largest_transfer = std::max(largest_transfer, LargestTransferFile(transfer_folder));
    if (give_up) return kProgressCancel;
    if (cancel_after_ms != INFINITE && GetTickCount() - start >= cancel_after_ms) return kProgressCancel;
    return 0;
  }
};

struct Outcome {
  bool ended = false;  // within the bound, on its own
  uint32_t result = 0;
};

// Runs `work` on a thread of its own and waits at most `bound_ms` for it. Past the bound every
// callback answers cancel; a transfer that still does not end is left behind (it holds `run`).
Outcome Bounded(const std::shared_ptr<Transport>& run, std::function<uint32_t(Syncer&)> work,
                DWORD bound_ms = kBoundMs) {
  auto promise = std::make_shared<std::promise<uint32_t>>();
  std::future<uint32_t> future = promise->get_future();
  run->start = GetTickCount();
  std::thread thread([run, work, promise] { promise->set_value(work(*run->syncer)); });
  Outcome outcome;
  if (future.wait_for(std::chrono::milliseconds(bound_ms)) == std::future_status::ready) {
    thread.join();
    outcome.ended = true;
    outcome.result = future.get();
    return outcome;
  }
  run->give_up = true;
  if (future.wait_for(std::chrono::seconds(3)) == std::future_status::ready) {
    thread.join();
  } else {
    thread.detach();
  }
  return outcome;
}

class HostileServerTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Env("http_proxy").empty()) << "http_proxy must not be set for these tests";
    ASSERT_FALSE(Env("VRQ_PEER_HOSTILE_PORT").empty()) << "run through tests/peers/with_peers.py";
    port_ = Env("VRQ_PEER_HOSTILE_PORT");
  }

  std::shared_ptr<Transport> MakeTransport(int mode, const std::string& proxy_host = "", int proxy_port = 0,
                               const TransferLimits& limits = SmallLimits()) {
    auto run = std::make_shared<Transport>();
    // A transfer folder of its own: one left running past its bound cannot disturb the next.
    run->transfer_folder = temp_.File("transfer-" + std::to_string(++transports_));
    CreateDirectoryA(run->transfer_folder.c_str(), nullptr);
    Transport* raw = run.get();
    run->syncer = std::make_unique<Syncer>(
        [raw](int code, int64_t value, const std::string&) { return raw->Answer(code, value); }, &log_);
    run->syncer->set_transfer_folder(run->transfer_folder);
    run->syncer->set_retry_pause_ms(10);
    run->syncer->set_limits(limits);
    run->syncer->SetProxy(mode, proxy_host.empty() ? nullptr : proxy_host.c_str(), proxy_port);
    return run;
  }
  // The engine of this instance, straight to the server.
  std::shared_ptr<Transport> Direct(const TransferLimits& limits = SmallLimits()) {
    return MakeTransport(GetParam() == kSocket ? kConnectionDirect : kConnectionSystemSettings, "", 0, limits);
  }

  std::string Tag() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->name()) + "-" + std::to_string(++tags_);
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
  }
  std::string Url(const std::string& tag, const std::string& rest) const {
    return "http://127.0.0.1:" + port_ + "/" + tag + "/" + rest;
  }
  std::string Recorded(const std::string& tag, const std::string& name) const {
    return ReadWholeFile(WinePath(Env("VRQ_PEER_HOSTILE_LOG") + "/" + tag + "/" + name));
  }
  // Every request the server recorded under the tag, raw.
  std::vector<std::string> Requests(const std::string& tag) const {
    return RecordedRequests("VRQ_PEER_HOSTILE_LOG", tag);
  }
  // Whether a transfer file ("dld1.tmp", "dld1.tmp.N") is left in the transport's folder.
  static bool TransferLeft(const Transport& run) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((run.transfer_folder + "\\dld1.tmp*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
  }
  bool Socket() const { return GetParam() == kSocket; }

  // What no server may receive outside an HTTP proxy: the header, the password, the user and
  // password as Basic sends them.
  void ExpectNoCredentials(const std::string& received, const std::string& user,
                           const std::string& what) const {
    const std::string lower = Lowercase(received);
    EXPECT_EQ(lower.find("proxy-authorization"), std::string::npos) << what << ":\n" << received;
    EXPECT_EQ(received.find(kPassword), std::string::npos) << what;
    EXPECT_EQ(received.find(BasicCredentials(user, kPassword)), std::string::npos) << what;
  }

  TempFolder temp_;
  SetupLog log_;
  std::string port_;
  int tags_ = 0;
  int transports_ = 0;
};

// What the server sends that must not become a file, and how each engine ends: nothing at the
// destination, nothing left in the transfer folder, never more than the allowed bytes in the
// transfer file, and no more requests than the case allows.
TEST_P(HostileServerTest, RefusedAnswersLeaveNoFile) {
  const struct {
    const char* behaviour;
    int64_t expected_size;
    int64_t size_limit;
    uint32_t code;
    size_t requests;
    uint32_t socket_status;  // the socket engine's own reason
    // WinInet makes up "HTTP/1.0 200 OK" for an answer without a status line and gives the
    // library engine nothing that tells it apart: only the socket engine can refuse it. The
    // library engine is held to the bounds alone.
    bool only_socket_sees_it = false;
  } kCases[] = {
      // Stalling and trickling: the idle time, then the request's deadline.
      {"silent/f", 1000, kListSizeLimit, 0x20000004, 1, kStatusTimedOut},
      {"tricklebody/400/100/f", 100, kListSizeLimit, 0x20000004, 1, kStatusTimedOut},
      // Without end: never more than allowed.
      {"endless/f", 1000, kListSizeLimit, 0x20000004, 1, kStatusTooLarge},
      {"endless/f", -1, 1000, 0x20000004, 1, kStatusTooLarge},
      {"endlesslength/5000/f", 1000, kListSizeLimit, 0x20000004, 1, kStatusTooLarge},
      {"announced/1073741824/100/f", -1, kListSizeLimit, 0x20000004, 1, kStatusTooLarge},
      {"xlength/1000/5000/f", 1000, kListSizeLimit, 0x20000004, 1, kStatusTooLarge},
      // Fewer bytes than announced: a broken connection, tried again by the attempt loop.
      {"short/1000/400/f", -1, kListSizeLimit, 0x20000004, 5, kStatusCutShort},
      {"closed/f", -1, kListSizeLimit, 0x20000004, 5, kStatusCutShort},
      // Lies about the size or the framing: the same server would lie again.
      {"long/1000/3000/f", 3000, kListSizeLimit, 0x20000004, 1, kStatusBadResponse},
      {"twolengths/1000/2000/f", -1, kListSizeLimit, 0x20000004, 1, kStatusBadResponse},
      {"nostatus/1000/f", -1, kListSizeLimit, 0x20000004, 1, kStatusBadResponse, true},
      {"http09/1000/f", -1, kListSizeLimit, 0x20000004, 1, kStatusBadResponse, true},
      {"chunked/5000/f", -1, kListSizeLimit, 0x20000004, 1, kStatusBadResponse},
      // Redirects are not followed.
      {"redirect/f", -1, kListSizeLimit, 0x20000006, 1, 302},
  };
  for (const auto& c : kCases) {
    const std::string tag = Tag();
    const std::string what = std::string(c.behaviour) + " expecting " + std::to_string(c.expected_size);
    auto run = Direct();
    const std::string destination = temp_.File(tag);
    const std::string url = Url(tag, c.behaviour);
    const int64_t expected = c.expected_size, limit = c.size_limit;
    const Outcome outcome = Bounded(run, [=](Syncer& s) { return s.GetFile(destination, url, expected, limit); });
    EXPECT_TRUE(outcome.ended) << what << ": still running after " << kBoundMs << " ms";
    if (!outcome.ended) continue;
    if (Socket() || !c.only_socket_sees_it) {
      EXPECT_EQ(outcome.result, c.code) << what;
      EXPECT_FALSE(Exists(destination)) << what;
    }
    if (Socket()) {
      EXPECT_EQ(run->syncer->last_status(), c.socket_status) << what;
    }
    EXPECT_FALSE(TransferLeft(*run)) << what;
    const int64_t allowed = c.expected_size != -1 ? c.expected_size : c.size_limit;
    EXPECT_LE(run->largest_transfer, allowed) << what;
    EXPECT_LE(run->block_bytes, allowed * static_cast<int64_t>(c.requests)) << what;
    const std::vector<std::string> requests = Requests(tag);
    EXPECT_EQ(requests.size(), c.requests) << what;
    for (const std::string& request : requests)
      EXPECT_EQ(request.find("/target"), std::string::npos) << what << ": followed the redirect";
  }
}

// A body ends with its length: the server's close is not waited for, and bytes past it are not
// part of the file. Headers that come slowly but within the idle time are fine.
TEST_P(HostileServerTest, AnAnswerEndsAtItsLength) {
  const struct {
    const char* behaviour;
    int64_t expected_size;
    size_t size;
  } kCases[] = {
      {"endlesslength/1000/f", 1000, 1000},
      {"endlesslength/1000/f", -1, 1000},
      {"long/1000/3000/f", -1, 1000},
      {"trickleheaders/20/1000/f", 1000, 1000},
  };
  for (const auto& c : kCases) {
    const std::string tag = Tag();
    const std::string what = c.behaviour;
    auto run = Direct();
    const std::string destination = temp_.File(tag);
    const std::string url = Url(tag, c.behaviour);
    const int64_t expected = c.expected_size;
    const Outcome outcome = Bounded(run, [=](Syncer& s) { return s.GetFile(destination, url, expected); });
    ASSERT_TRUE(outcome.ended) << what;
    EXPECT_EQ(outcome.result, 0u) << what;
    const std::string arrived = ReadWholeFile(destination);
    EXPECT_EQ(arrived.size(), c.size) << what;
    EXPECT_TRUE(arrived == Pattern(c.size)) << what;
    EXPECT_EQ(Requests(tag).size(), 1u) << what;
    EXPECT_FALSE(TransferLeft(*run)) << what;
  }
}

// The user cancels at the first question after a second while the server trickles its headers
// or its body (a byte every half second): the transfer ends cancelled long before the server
// would have finished, with the real, long time limits in force.
TEST_P(HostileServerTest, CancelDuringATrickleEndsTheTransfer) {
  for (const char* behaviour : {"trickleheaders/500/100/f", "tricklebody/500/100/f"}) {
    const std::string tag = Tag();
    auto run = Direct(TransferLimits());
    run->cancel_after_ms = 1000;
    const std::string destination = temp_.File(tag);
    WriteWholeFile(destination, "the old file");
    const std::string url = Url(tag, behaviour);
    // Headers of about 40 bytes, or a body of 100: 20 seconds and more at the server's pace.
    const Outcome outcome = Bounded(run, [=](Syncer& s) { return s.GetFile(destination, url, 100); }, 10000);
    EXPECT_TRUE(outcome.ended) << behaviour;
    if (!outcome.ended) continue;
    EXPECT_EQ(outcome.result, 1223u) << behaviour;
    EXPECT_EQ(ReadWholeFile(destination), "the old file") << behaviour;
    EXPECT_FALSE(TransferLeft(*run)) << behaviour;
  }
}

// A server whose connections never complete (its address no longer answers): the connect is
// bounded like any other wait, and a cancel ends it at once; the system alone would retry for
// minutes here.
TEST_P(HostileServerTest, AConnectThatNeverCompletes) {
  const std::string url = "http://127.0.0.1:" + Env("VRQ_PEER_HOSTILE_UNACCEPTED_PORT") + "/f";
  {
    auto run = Direct();
    const std::string destination = temp_.File("never-connected");
    const Outcome outcome = Bounded(run, [=](Syncer& s) { return s.GetFile(destination, url, 1000); });
    EXPECT_TRUE(outcome.ended) << "still connecting after " << kBoundMs << " ms";
    if (outcome.ended) {
      EXPECT_EQ(outcome.result, 0x20000004u);
      if (Socket()) {
        EXPECT_EQ(run->syncer->last_status(), kStatusTimedOut);
      }
      EXPECT_FALSE(Exists(destination));
    }
  }
  {
    auto run = Direct(TransferLimits());
    run->cancel_after_ms = 1000;
    const std::string destination = temp_.File("never-connected-cancelled");
    const Outcome outcome =
        Bounded(run, [=](Syncer& s) { return s.GetFile(destination, url, 1000); }, 10000);
    EXPECT_TRUE(outcome.ended) << "a cancel did not end the connect";
    if (outcome.ended) {
      EXPECT_EQ(outcome.result, 1223u);
      EXPECT_FALSE(Exists(destination));
    }
  }
}

// A 407 from the server itself (no HTTP proxy stands between) is an ordinary HTTP error: one
// request, and the user's proxy credentials reach nobody, for a download or the statistics.
// With the system's settings a proxy may stand between, so the library engine reports that
// the proxy wants credentials; it must not send them to the server either.
TEST_P(HostileServerTest, AServersProxyDemandDrawsNoCredentials) {
  const uint32_t code = Socket() ? 0x20000006 : 0x20000005;
  const std::string tag = Tag();
  auto run = Direct();
  run->syncer->SetProxyCredentials(kUser, kPassword);
  const std::string destination = temp_.File(tag);
  const std::string url = Url(tag, "proxyauth/10/f");
  Outcome outcome = Bounded(run, [=](Syncer& s) { return s.GetFile(destination, url, -1); });
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.result, code);
  EXPECT_EQ(run->syncer->last_status(), 407u);
  EXPECT_FALSE(Exists(destination));
  EXPECT_EQ(Requests(tag).size(), 1u);

  const std::string stats_url = Url(tag, "proxyauth/0/stats");
  auto status = std::make_shared<uint32_t>(0);
  outcome = Bounded(run, [=](Syncer& s) {
    static const char kBody[] = "files=1\n";
    return s.SendStats(stats_url, kBody, sizeof kBody - 1, status.get());
  });
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.result, code);
  EXPECT_EQ(*status, 407u);
  const std::vector<std::string> requests = Requests(tag);
  EXPECT_EQ(requests.size(), 2u);
  for (const std::string& request : requests) ExpectNoCredentials(request, kUser, "a request");
  // The socket engine goes on straight to the servers.
  if (Socket()) {
    EXPECT_FALSE(run->syncer->proxy_auth_demanded());
  }
}

// The statistics report: the answer's body is read only so far, and a silent or broken answer
// ends within the bounds.
TEST_P(HostileServerTest, StatisticsAnswersAreBounded) {
  const struct {
    const char* behaviour;
    uint32_t code;
    uint32_t status;
    bool only_socket_sees_it = false;  // as in RefusedAnswersLeaveNoFile
  } kCases[] = {
      {"ok/0/s", 0, 200},
      {"endless/s", 0, 200},
      {"silent/s", 0x20000004, 0},
      {"closed/s", 0x20000004, 0},
      {"nostatus/10/s", 0x20000004, 0, true},
  };
  for (const auto& c : kCases) {
    const std::string tag = Tag();
    auto run = Direct();
    const std::string url = Url(tag, c.behaviour);
    auto status = std::make_shared<uint32_t>(99);
    const Outcome outcome = Bounded(run, [=](Syncer& s) {
      static const char kBody[] = "files=1\n";
      return s.SendStats(url, kBody, sizeof kBody - 1, status.get());
    });
    EXPECT_TRUE(outcome.ended) << c.behaviour;
    if (!outcome.ended) continue;
    if (Socket() || !c.only_socket_sees_it) {
      EXPECT_EQ(outcome.result, c.code) << c.behaviour;
      EXPECT_EQ(*status, c.status) << c.behaviour;
    }
    EXPECT_EQ(Requests(tag).size(), 1u) << c.behaviour;
  }
}

// A server that reads the request's headers and then takes no more bytes: once the buffers
// are full the report's send stalls, and the idle time ends it.
TEST_P(HostileServerTest, ASendTheServerNeverTakesEnds) {
  const std::string tag = Tag();
  auto run = Direct();
  const std::string url = Url(tag, "deaf/s");
  auto status = std::make_shared<uint32_t>(99);
  // Far more than the system's socket buffers hold.
  auto body = std::make_shared<std::string>(64 * 1024 * 1024, 'r');
  const Outcome outcome =
      Bounded(run, [=](Syncer& s) { return s.SendStats(url, body->data(), body->size(), status.get()); });
  EXPECT_TRUE(outcome.ended) << "still sending after " << kBoundMs << " ms";
  if (!outcome.ended) return;
  EXPECT_EQ(outcome.result, 0x20000004u);
  EXPECT_EQ(*status, 0u);
  if (Socket()) {
    EXPECT_EQ(run->syncer->last_status(), kStatusTimedOut);
  }
  EXPECT_EQ(Requests(tag).size(), 1u);
}

// A file that takes some bytes and then refuses the rest for want of room, naming the system's
// reason as a file on a full disk does (0: it names none).
class FillingStream : public ByteStream {
 public:
  FillingStream(int64_t room, uint32_t code) : room_(room), code_(code) {}
  bool Read(void*, size_t, size_t* done) override { *done = 0; return false; }
  bool Write(const void*, size_t count, size_t* done) override {
    *done = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), room_ - size_));
    size_ += static_cast<int64_t>(*done);
    return *done == count;
  }
  uint8_t* ReadAlloc(size_t) override { return nullptr; }
  void FreeAlloc(uint8_t*) override {}
  bool Seek(int64_t, int) override { return false; }
  int64_t Position() const override { return size_; }
  int64_t Size() const override { return size_; }
  uint32_t error() const override { return code_; }

 private:
  int64_t size_ = 0;
  const int64_t room_;
  const uint32_t code_;
};

// A download onto a disk that fills up ends as a local failure with the disk's own code, tried
// once: no retry could make room.
TEST_P(HostileServerTest, AFullDiskEndsTheDownloadWithItsCode) {
  const struct {
    int64_t room;
    uint32_t refusal;  // the code the full file gives
    uint32_t status;   // the code the engine reports
  } kCases[] = {
      {3000, ERROR_DISK_FULL, ERROR_DISK_FULL},
      {3000, ERROR_HANDLE_DISK_FULL, ERROR_HANDLE_DISK_FULL},
      {0, ERROR_HANDLE_DISK_FULL, ERROR_HANDLE_DISK_FULL},
      // A file that gives no reason: the engine takes it for a full disk.
      {3000, 0, ERROR_DISK_FULL},
  };
  for (const auto& c : kCases) {
    const std::string tag = Tag();
    const std::string what = "room " + std::to_string(c.room) + " refusal " + std::to_string(c.refusal);
    auto run = Direct();
    const std::string url = Url(tag, "ok/20000/f");
    auto stream = std::make_shared<FillingStream>(c.room, c.refusal);
    auto status = std::make_shared<uint32_t>(99);
    const bool socket = Socket();
    const Outcome outcome = Bounded(run, [=](Syncer& s) {
      std::string headers;
      return static_cast<uint32_t>(
          socket ? s.HttpGetWinsock(url, stream.get(), 20000, kListSizeLimit, status.get(), &headers)
                 : s.HttpGetWininet(url, stream.get(), 20000, kListSizeLimit, status.get()));
    });
    EXPECT_TRUE(outcome.ended) << what;
    if (!outcome.ended) continue;
    EXPECT_EQ(outcome.result, static_cast<uint32_t>(kAttemptLocalFailure)) << what;
    EXPECT_EQ(*status, c.status) << what;
    EXPECT_EQ(SetupCodeForAttempt(kAttemptLocalFailure, *status, kConnectionDirect), c.status) << what;
    EXPECT_LE(stream->Size(), c.room) << what;
    EXPECT_EQ(Requests(tag).size(), 1u) << what;
  }
}

// The code the system gives for a write past the room left: a file written here until it fails.
uint32_t FullDiskCode(const std::string& folder, size_t room) {
  const std::string path = folder + "\\probe.bin";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const std::string block(4096, 'p');
  uint32_t code = 0;
  for (size_t written = 0; written <= 2 * room && code == 0; written += block.size()) {
    DWORD done = 0;
    SetLastError(NO_ERROR);
    if (!WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &done, nullptr))
      code = GetLastError();
    else if (done == 0)
      code = ERROR_DISK_FULL;
  }
  CloseHandle(file);
  DeleteFileA(path.c_str());
  return code;
}

// A download onto a disk that fills up, through the whole transport: the ctest entry
// hostile_server_full_disk runs this under a file-size limit (at least VRQ_FILE_SIZE_LIMIT
// bytes, below four times that). It ends with the code the system gives for a write past the
// room, and leaves neither a destination nor a transfer file.
TEST_P(HostileServerTest, AFetchOntoAFullDiskEndsWithTheSystemsCodeAndLeavesNothing) {
  const char* limit_text = std::getenv("VRQ_FILE_SIZE_LIMIT");
  if (!limit_text) GTEST_SKIP() << "runs under a file-size limit only";
  const size_t limit = std::strtoul(limit_text, nullptr, 10);
  const uint32_t full = FullDiskCode(temp_.path(), limit);
  ASSERT_NE(full, 0u) << "the file-size limit is not in force";
  const std::string tag = Tag();
  auto run = Direct();
  const std::string destination = temp_.File("fetched-" + tag + ".vpu");
  const int64_t size = static_cast<int64_t>(limit) * 4;
  const std::string url = Url(tag, "ok/" + std::to_string(size) + "/f");
  const Outcome outcome = Bounded(run, [=](Syncer& s) { return s.GetFile(destination, url, size); });
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.result, full);
  EXPECT_FALSE(Exists(destination));
  EXPECT_FALSE(TransferLeft(*run));
  EXPECT_EQ(Requests(tag).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, HostileServerTest, ::testing::Values(kSocket, kLibrary),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return std::string(info.param == kSocket ? "SocketEngine" : "Library");
                         });

// SOCKS 4 is the socket engine's alone.
class HostileSocksTest : public HostileServerTest {};

// Through the hostile SOCKS server: a reply that is not SOCKS 4 grants nothing, a silent proxy
// ends by the idle time, and a 407 from the far end is an ordinary HTTP error that draws no
// credentials.
TEST_P(HostileSocksTest, RefusedRepliesAndNoCredentials) {
  const int socks = atoi(Env("VRQ_PEER_HOSTILE_SOCKS_PORT").c_str());
  const struct {
    const char* reply;  // the user id's end: what the SOCKS server answers
    const char* behaviour;
    uint32_t code;
    uint32_t status;
    size_t requests;
  } kCases[] = {
      {"90", "ok/10/f", 0, 200, 1},
      {"90:5", "ok/10/f", 0x20000004, kStatusBadResponse, 0},
      {"90:4", "ok/10/f", 0x20000004, kStatusBadResponse, 0},
      {"silent", "ok/10/f", 0x20000004, kStatusTimedOut, 0},
      {"90", "proxyauth/10/f", 0x20000006, 407, 1},
  };
  for (const auto& c : kCases) {
    const std::string tag = Tag();
    const std::string what = std::string(c.reply) + " " + c.behaviour;
    const std::string user = tag + ":" + c.reply;
    auto run = MakeTransport(kConnectionSocks4Proxy, "127.0.0.1", socks);
    run->syncer->SetProxyCredentials(user.c_str(), kPassword);
    const std::string destination = temp_.File(tag);
    const std::string url = Url(tag, c.behaviour);
    Outcome outcome = Bounded(run, [=](Syncer& s) { return s.GetFile(destination, url, -1); });
    ASSERT_TRUE(outcome.ended) << what;
    EXPECT_EQ(outcome.result, c.code) << what;
    EXPECT_EQ(run->syncer->last_status(), c.status) << what;
    EXPECT_EQ(Exists(destination), c.code == 0) << what;
    EXPECT_FALSE(TransferLeft(*run)) << what;
    EXPECT_EQ(Requests(tag).size(), c.requests) << what;
    // The SOCKS request carries the user id, as SOCKS 4 does, and never the password.
    EXPECT_EQ(Recorded(tag, "socks.bin").find(kPassword), std::string::npos) << what;

    if (c.code != 0x20000006) continue;
    auto status = std::make_shared<uint32_t>(0);
    const std::string stats_url = Url(tag, "proxyauth/0/stats");
    outcome = Bounded(run, [=](Syncer& s) {
      static const char kBody[] = "files=1\n";
      return s.SendStats(stats_url, kBody, sizeof kBody - 1, status.get());
    });
    ASSERT_TRUE(outcome.ended) << what;
    EXPECT_EQ(outcome.result, 0x20000006u) << what;
    const std::vector<std::string> requests = Requests(tag);
    EXPECT_EQ(requests.size(), 2u) << what;
    for (const std::string& request : requests) ExpectNoCredentials(request, user, what);
  }
}

INSTANTIATE_TEST_SUITE_P(SocketEngine, HostileSocksTest, ::testing::Values(kSocket));

}  // namespace
}  // namespace test
}  // namespace vrq
