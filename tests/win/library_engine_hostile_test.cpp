// The library engine (WinInet, Wine's here) against a server that attacks its client
// (tests/peers/hostile_server.py): it must not follow a redirect, must end a request that stalls
// or trickles, must answer a cancel while bytes trickle in, must hold a file to its size, and
// must give the proxy's credentials to nobody but a proxy.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "config/setup_log.h"
#include "network/connection_settings.h"
#include "network/http_protocol.h"
#include "network/syncer.h"
#include "network/transfer_limits.h"
#include "tests/native/counting_stream.h"
#include "tests/native/temp_folder.h"
#include "tests/win/test_surroundings.h"

namespace vrq {
namespace test {
namespace {

// The longest any one transfer here may take before the test gives up on it.
constexpr DWORD kLongestCallMs = 90 * 1000;

// Runs `call` on a thread of its own and waits for it at most `bound_ms`. A call still running
// then has hung the transport: the test program ends at once with a failure, as the thread
// cannot be taken back.
void Within(const std::function<void()>& call, DWORD bound_ms = kLongestCallMs) {
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* argument) -> DWORD {
        (*static_cast<const std::function<void()>*>(argument))();
        return 0;
      },
      const_cast<std::function<void()>*>(&call), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  if (WaitForSingleObject(thread, bound_ms) != WAIT_OBJECT_0) {
    fprintf(stderr, "FAILED: the transfer still ran after %lu ms\n",
            static_cast<unsigned long>(bound_ms));
    fflush(stderr);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
  }
  CloseHandle(thread);
}

class LibraryEngineHostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library's system settings follow http_proxy: these tests want a direct line.
    ASSERT_TRUE(Env("http_proxy").empty()) << "http_proxy must not be set for these tests";
    port_ = Env("VRQ_PEER_HOSTILE_PORT");
    ASSERT_FALSE(port_.empty()) << "run through tests/peers/with_peers.py";
  }

  // The library engine with the system's settings (no proxy under the tests' Wine), or through
  // an HTTP proxy.
  std::unique_ptr<Syncer> MakeSyncer(int mode = kConnectionSystemSettings,
                                     const std::string& proxy_port = "") {
    auto syncer = std::make_unique<Syncer>(
        [this](int code, int64_t value, const std::string&) {
          if (code != kProgressBlock) return 0;
          if (value == 0) return ++waits_ == cancel_at_wait_ ? kProgressCancel : 0;
          blocks_.push_back(value);
          return static_cast<int>(blocks_.size()) == cancel_at_block_ ? kProgressCancel : 0;
        },
        &log_);
    syncer->set_transfer_folder(temp_.path());
    syncer->set_retry_pause_ms(10);
    syncer->SetProxy(mode, proxy_port.empty() ? nullptr : "127.0.0.1", atoi(proxy_port.c_str()));
    return syncer;
  }

  std::string Tag() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->name()) + "-" + std::to_string(++tags_);
  }
  std::string Url(const std::string& tag, const std::string& rest) const {
    return "http://127.0.0.1:" + port_ + "/" + tag + "/" + rest;
  }
  // The raw requests the server received under the tag, in order.
  std::vector<std::string> Requests(const std::string& tag) const {
    return RecordedRequests("VRQ_PEER_HOSTILE_LOG", tag);
  }
  int64_t BlockBytes() const {
    int64_t sum = 0;
    for (int64_t block : blocks_) sum += block;
    return sum;
  }

  TempFolder temp_;
  SetupLog log_;
  std::string port_;
  std::vector<int64_t> blocks_;  // the byte counts of the block reports
  int cancel_at_block_ = -1;     // the nth block report answers cancel
  int waits_ = 0;                // reports of a second spent waiting for the server
  int cancel_at_wait_ = -1;      // the nth of them answers cancel
  int tags_ = 0;
};

bool HasProxyAuthorization(const std::string& request) {
  std::string lower = request.substr(0, request.find("\r\n\r\n"));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); });
  return lower.find("\nproxy-authorization:") != std::string::npos;
}

// A 302 is the server's error: the download and the report both fail with it, and the place
// it points to is never asked for.
TEST_F(LibraryEngineHostileTest, ARedirectIsAnErrorAndItsTargetIsNeverRequested) {
  const std::string get_tag = Tag();
  auto syncer = MakeSyncer();
  const std::string destination = temp_.File("moved.vpu");
  uint32_t result = 0;
  Within([&] { result = syncer->GetFile(destination, Url(get_tag, "redirect/f"), -1); });
  EXPECT_EQ(result, 0x20000006u);
  EXPECT_EQ(syncer->last_status(), 302u);
  EXPECT_EQ(Requests(get_tag).size(), 1u);
  EXPECT_FALSE(PathExists(destination));

  const std::string post_tag = Tag();
  const std::string body = "product=rx_pro\n";
  uint32_t status = 0;
  Within([&] {
    result = syncer->SendStats(Url(post_tag, "redirect/s"), body.data(), body.size(), &status);
  });
  EXPECT_EQ(result, 0x20000006u);
  EXPECT_EQ(status, 302u);
  EXPECT_EQ(Requests(post_tag).size(), 1u);
}

// A server that takes the request and then says nothing: the request ends as broken after the
// idle time, and the same server is not asked again by the same attempt loop.
TEST_F(LibraryEngineHostileTest, SilenceEndsTheRequestAfterTheIdleTime) {
  TransferLimits limits;
  limits.idle_ms = 1500;
  for (const char* method : {"GET", "POST"}) {
    const std::string tag = Tag();
    auto syncer = MakeSyncer();
    syncer->set_limits(limits);
    uint32_t result = 0, status = 99;
    const std::string body = "files=1\n";
    Within([&] {
      result = std::string(method) == "GET"
                   ? syncer->GetFile(temp_.File("silent.vpu"), Url(tag, "silent/f"), -1)
                   : syncer->SendStats(Url(tag, "silent/s"), body.data(), body.size(), &status);
    });
    EXPECT_EQ(result, 0x20000004u) << method;
    EXPECT_TRUE(syncer->last_status() == kStatusTimedOut ||
                syncer->last_status() == kLibraryTimedOut)
        << method << " " << syncer->last_status();
    EXPECT_EQ(Requests(tag).size(), 1u) << method;
  }
}

// A server that sends a byte now and then, never idle long enough for the idle time: the request
// ends at its deadline, long before the body (or the headers: a minute of them) is complete.
TEST_F(LibraryEngineHostileTest, ATrickleEndsAtTheRequestsDeadline) {
  TransferLimits limits;
  limits.idle_ms = 10000;
  limits.deadline_base_ms = 1500;
  limits.slowest_bytes_per_second = 100000000;
  const struct { const char* behaviour; int64_t most_bytes; } kCases[] = {
      {"tricklebody/100/3000/f", 2999},
      {"trickleheaders/1500/100/f", 0},
  };
  for (const auto& c : kCases) {
    const std::string tag = Tag();
    auto syncer = MakeSyncer();
    syncer->set_limits(limits);
    blocks_.clear();
    uint32_t result = 0;
    Within([&] { result = syncer->GetFile(temp_.File("trickled.vpu"), Url(tag, c.behaviour), -1); },
           20000);
    EXPECT_EQ(result, 0x20000004u) << c.behaviour;
    EXPECT_EQ(syncer->last_status(), kStatusTimedOut) << c.behaviour;
    EXPECT_LE(BlockBytes(), c.most_bytes) << c.behaviour;
    EXPECT_EQ(Requests(tag).size(), 1u) << c.behaviour;
    EXPECT_FALSE(PathExists(temp_.File("trickled.vpu"))) << c.behaviour;
  }
}

// The user cancels while the server says nothing: the download or the report ends at the second
// report of the wait, not when the library's idle time is over.
TEST_F(LibraryEngineHostileTest, ACancelWhileTheServerIsSilentEndsTheRequest) {
  for (const char* method : {"GET", "POST"}) {
    const std::string tag = Tag();
    auto syncer = MakeSyncer();
    waits_ = 0;
    cancel_at_wait_ = 2;
    const std::string destination = temp_.File("silent.vpu");
    WriteWholeFile(destination, "the old file");
    const std::string body = "files=1\n";
    uint32_t result = 0, status = 99;
    Within([&] {
      result = std::string(method) == "GET"
                   ? syncer->GetFile(destination, Url(tag, "silent/f"), 1000)
                   : syncer->SendStats(Url(tag, "silent/s"), body.data(), body.size(), &status);
    }, 20000);
    EXPECT_EQ(result, 1223u) << method;
    EXPECT_EQ(waits_, 2) << method;
    EXPECT_EQ(ReadWholeFile(destination), "the old file") << method;
    EXPECT_EQ(Requests(tag).size(), 1u) << method;
  }
}

// The user cancels while the body trickles in: the request ends at the next byte, not when a
// large read has been filled.
TEST_F(LibraryEngineHostileTest, ACancelWhileABodyTricklesInEndsAtTheNextRead) {
  const std::string tag = Tag();
  auto syncer = MakeSyncer();
  cancel_at_block_ = 3;
  uint32_t result = 0;
  Within([&] { result = syncer->GetFile(temp_.File("trickled.vpu"), Url(tag, "tricklebody/100/400/f"), 400); });
  EXPECT_EQ(result, 1223u);
  EXPECT_EQ(static_cast<int>(blocks_.size()), 3);
  EXPECT_LT(BlockBytes(), 40);
  EXPECT_FALSE(PathExists(temp_.File("trickled.vpu")));
}

// What one request takes of a server that announces or sends more, or less, than it may: never
// a byte beyond the expected size or the limit.
TEST_F(LibraryEngineHostileTest, OneRequestHoldsTheBodyToItsSize) {
  constexpr int64_t kLimit = 100000;
  const struct {
    const char* behaviour;
    int64_t expected_size;
    int result;
    uint32_t status;
    int64_t written;  // exactly, or at most when negative
  } kCases[] = {
      {"ok/5000", 5000, kAttemptOk, 200, 5000},
      {"ok/5000", -1, kAttemptOk, 200, 5000},
      {"announced/1073741824/100", -1, kAttemptBroken, kStatusTooLarge, 0},
      {"announced/99999999999/100", -1, kAttemptBroken, kStatusTooLarge, 0},
      {"announced/5001/5001", 5000, kAttemptBroken, kStatusTooLarge, 0},
      {"endless", -1, kAttemptBroken, kStatusTooLarge, -kLimit},
      {"endless", 5000, kAttemptBroken, kStatusTooLarge, -5000},
      {"xlength/10/200000", -1, kAttemptBroken, kStatusTooLarge, -kLimit},
      {"twolengths/5000/5001", 5000, kAttemptBroken, kStatusBadResponse, 0},
      {"twolengths/5000/5000", 5000, kAttemptOk, 200, 5000},
      {"announced/99999999999999999999999/100", -1, kAttemptBroken, kStatusTooLarge, 0},
      {"ok/4000", 5000, kAttemptBroken, kStatusBadResponse, 0},
      {"short/5000/3000", 5000, kAttemptBroken, kStatusCutShort, 3000},
      {"short/5000/3000", -1, kAttemptBroken, kStatusCutShort, 3000},
      {"xlength/5000/3000", 5000, kAttemptBroken, kStatusCutShort, 3000},
      {"chunked/5000", 5000, kAttemptBroken, kStatusBadResponse, 0},
  };
  for (const auto& c : kCases) {
    const std::string tag = Tag();
    auto syncer = MakeSyncer();
    CountingStream stream;
    uint32_t status = 0;
    int result = -1;
    Within([&] {
      result = syncer->HttpGetWininet(Url(tag, std::string(c.behaviour) + "/f"), &stream,
                                      c.expected_size, kLimit, &status);
    });
    const std::string name = std::string(c.behaviour) + " " + std::to_string(c.expected_size);
    EXPECT_EQ(result, c.result) << name;
    EXPECT_EQ(status, c.status) << name;
    if (c.written >= 0)
      EXPECT_EQ(stream.written, c.written) << name;
    else
      EXPECT_LE(stream.written, -c.written) << name;
  }
}

// A server that demands the proxy's credentials of a direct request gets a refusal, not the
// password; a real proxy demanding them (squid, or this server acting as one) gets them.
TEST_F(LibraryEngineHostileTest, ProxyCredentialsGoOnlyToAProxy) {
  const std::string user = Env("VRQ_PEER_PROXY_USER"), password = Env("VRQ_PEER_PROXY_PASSWORD");
  const std::string body = "files=1\n";
  {
    const std::string tag = Tag();
    auto direct = MakeSyncer();
    direct->SetProxyCredentials(user.c_str(), password.c_str());
    uint32_t got = 0, posted = 0, status = 0;
    Within([&] {
      got = direct->GetFile(temp_.File("direct.vpu"), Url(tag, "proxyauth/10/f"), -1);
      posted = direct->SendStats(Url(tag, "proxyauth/0/s"), body.data(), body.size(), &status);
    });
    EXPECT_EQ(got, 0x20000005u);
    EXPECT_EQ(posted, 0x20000005u);
    EXPECT_EQ(status, 407u);
    const std::vector<std::string> requests = Requests(tag);
    EXPECT_GE(requests.size(), 2u);
    for (const std::string& request : requests) EXPECT_FALSE(HasProxyAuthorization(request)) << request;
  }
  const struct { const char* proxy; const char* behaviour; } kProxies[] = {
      {"VRQ_PEER_PROXY_PORT", "ok/10"},               // squid, which demands them first
      {"VRQ_PEER_HOSTILE_PORT", "proxyauth/10"},      // this server as the proxy
  };
  for (const auto& c : kProxies) {
    const std::string tag = Tag();
    auto proxied = MakeSyncer(kConnectionHttpProxy, Env(c.proxy));
    proxied->SetProxyCredentials(user.c_str(), password.c_str());
    CountingStream stream;
    uint32_t status = 0, post_status = 0;
    int result = -1, posted = -1;
    Within([&] {
      result = proxied->HttpGetWininet(Url(tag, std::string(c.behaviour) + "/f"), &stream, -1,
                                       kListSizeLimit, &status);
      posted = proxied->HttpPostWininet(Url(tag, std::string(c.behaviour) + "/s"), body.data(),
                                        body.size(), &post_status);
    });
    EXPECT_EQ(result, kAttemptOk) << c.proxy << " " << status;
    EXPECT_EQ(stream.written, 10) << c.proxy;
    EXPECT_EQ(posted, kAttemptOk) << c.proxy << " " << post_status;
    EXPECT_EQ(post_status, 200u) << c.proxy;
  }
}

}  // namespace
}  // namespace test
}  // namespace vrq
