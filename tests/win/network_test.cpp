// The transport against real peers on loopback (tests/peers/with_peers.py starts them): nginx,
// squid with Basic authentication, dante speaking SOCKS 4 and the recording fault server. Both
// engines: the socket engine and WinInet (Wine's).
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/string_printf.h"
#include "config/setup_log.h"
#include "engine/setup_run.h"
#include "network/connection_settings.h"
#include "network/downloader.h"
#include "network/syncer.h"
#include "publisher/dsa_sign.h"
#include "signature/file_signature.h"
#include "tests/native/demo_key.h"
#include "tests/native/retry_schedule.h"
#include "tests/native/temp_folder.h"
#include "tests/win/test_surroundings.h"

namespace vrq {
namespace test {
namespace {

int Port(const char* name) { return atoi(Env(name).c_str()); }

// A Linux path of the peers as this program sees it under Wine.

// The fault server's content of an n-byte file.
std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return bytes;
}

// Wine 8 reads a reset that arrives while a socket is being waited for as an orderly end: the
// error is consumed by its own poll, and recv then returns 0 (Windows returns WSAECONNRESET).
bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

bool IsBrokenConnectionCode(uint32_t status) {
  return status == 10054 || status == 12030 || status == 12031;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct Call {
  int code;
  int64_t value;
  std::string text;
};

// Every progress call, answering -1 (cancel) when told to.
class Recorder {
 public:
  ProgressCallback Callback() {
    return [this](int code, int64_t value, const std::string& text) {
      calls.push_back({code, value, text});
      if (code == kProgressBlock && value == 0 && ++waits == cancel_at_wait) return kProgressCancel;
      if (code == cancel_at_code) return kProgressCancel;
      return 0;
    };
  }
  int Count(int code) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [code](const Call& c) { return c.code == code; }));
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Call& c : calls)
      if (c.code == kProgressStatusText) texts.push_back(c.text);
    return texts;
  }
  int64_t BlockBytes() const {
    int64_t sum = 0;
    for (const Call& c : calls)
      if (c.code == kProgressBlock) sum += c.value;
    return sum;
  }
  void Clear() { calls.clear(); waits = 0; }

  std::vector<Call> calls;
  int waits = 0;
  int cancel_at_wait = -1;  // the nth report of a waiting socket answers cancel
  int cancel_at_code = -100;
};

enum Engine { kSocket, kLibrary };

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // WinInet's system settings follow http_proxy: every test here wants a direct line.
    ASSERT_TRUE(Env("http_proxy").empty()) << "http_proxy must not be set for these tests";
    ASSERT_NE(Port("VRQ_PEER_FAULT_PORT"), 0) << "run through tests/peers/with_peers.py";
    fault_ = Env("VRQ_PEER_FAULT_PORT");
  }

  std::unique_ptr<Syncer> MakeSyncer(int mode, const std::string& host = "", int port = 0) {
    auto syncer = std::make_unique<Syncer>(recorder_.Callback(), &log_);
    syncer->set_transfer_folder(temp_.path());
    syncer->set_retry_pause_ms(10);
    syncer->SetProxy(mode, host.empty() ? nullptr : host.c_str(), port);
    return syncer;
  }
  // The socket engine straight to the server, or WinInet with the system's settings (no proxy).
  std::unique_ptr<Syncer> Direct(Engine engine) {
    return MakeSyncer(engine == kSocket ? kConnectionDirect : kConnectionSystemSettings);
  }

  // A name of its own for each case, under which the fault server records its requests.
  std::string Tag() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->name()) + "-" + std::to_string(++tags_);
  }
  std::string FaultUrl(const std::string& tag, const std::string& rest) const {
    return "http://127.0.0.1:" + fault_ + "/" + tag + "/" + rest;
  }
  std::string Recorded(const std::string& tag, const std::string& name) const {
    return ReadWholeFile(WinePath(Env("VRQ_PEER_FAULT_LOG") + "/" + tag + "/" + name));
  }
  std::vector<std::string> Requests(const std::string& tag) const {
    return RecordedRequests("VRQ_PEER_FAULT_LOG", tag);
  }
  std::string Transfer() const { return temp_.File("dld1.tmp"); }
  std::string Www(const std::string& name) const { return WinePath(Env("VRQ_PEER_WWW") + "/" + name); }
  std::string NginxUrl(const std::string& name) const {
    return "http://127.0.0.1:" + Env("VRQ_PEER_HTTP_PORT") + "/" + name;
  }
  bool Logged(const std::string& text) const {
    for (const LogEntry& entry : log_.entries())
      if (entry.text.find(text) != std::string::npos) return true;
    return false;
  }

  TempFolder temp_;
  SetupLog log_;
  Recorder recorder_;
  std::string fault_;
  int tags_ = 0;
};

std::string Header(const std::string& request, const std::string& name) {
  const size_t at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  const size_t start = at + 4 + name.size();
  return request.substr(start, request.find("\r\n", start) - start);
}

std::string FirstLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

TEST_F(NetworkTest, RequestLineHostAndConnectionInEachSocketMode) {
  const int fault = Port("VRQ_PEER_FAULT_PORT");
  const int fault_socks = Port("VRQ_PEER_FAULT_SOCKS_PORT");
  // The URL names port 8080, where nothing listens: the proxies (the fault server answering
  // for any address) must be where the connection goes.
  const struct {
    int mode;
    int proxy_port;
    bool url_on_8080;
    bool whole_url;
  } kCases[] = {
      {kConnectionDirect, 0, false, false},
      {kConnectionNotChosen, 0, false, false},
      {kConnectionHttpProxy, fault, true, true},
      {kConnectionSocks4Proxy, fault_socks, true, false},
  };
  for (const auto& c : kCases) {
    const std::string tag = Tag();
    const std::string host_part = "127.0.0.1:" + (c.url_on_8080 ? std::string("8080") : fault_);
    const std::string path = "/" + tag + "/ok/5/a/b.vpu";
    const std::string url = "http://" + host_part + path;
    auto syncer = MakeSyncer(c.mode, c.proxy_port ? "127.0.0.1" : "", c.proxy_port);
    if (c.mode == kConnectionSocks4Proxy) syncer->SetProxyCredentials((tag + ":90").c_str(), "");
    const std::string destination = temp_.File(tag + ".vpu");
    ASSERT_EQ(syncer->GetFile(destination, url, -1), 0u) << c.mode;
    EXPECT_EQ(ReadWholeFile(destination), Pattern(5));

    const std::vector<std::string> requests = Requests(tag);
    ASSERT_EQ(requests.size(), 1u) << c.mode;
    const std::string target = c.whole_url ? url : path;
    EXPECT_EQ(requests[0], "GET " + target + " HTTP/1.0\r\nHost: " + host_part +
                               "\r\nPragma: no-cache\r\nUser-Agent: Syncer/4.10\r\n\r\n")
        << c.mode;
    EXPECT_EQ(syncer->current_host(), host_part);
    EXPECT_EQ(syncer->current_port(), c.proxy_port ? c.proxy_port : fault);
    EXPECT_EQ(syncer->current_target(), target);
    EXPECT_EQ(syncer->last_status(), 200u);
    if (c.mode == kConnectionSocks4Proxy) {
      // Version 4, CONNECT, port 8080 most significant byte first, 127.0.0.1, the user id.
      EXPECT_EQ(Recorded(tag, "socks.bin"),
                std::string("\x04\x01\x1f\x90\x7f\x00\x00\x01", 8) + tag + ":90" + std::string(1, '\0'));
    }
  }
}

TEST_F(NetworkTest, ThroughSquidAndDanteTheOriginGetsThePathAndHost) {
  const std::string tag = Tag();
  const std::string host_part = "127.0.0.1:" + fault_;
  const std::string path = "/" + tag + "/ok/300/b.vpu";

  // squid wants credentials: the first attempt gets its 407 offering Basic, the second carries
  // them; squid forwards what it was asked for.
  auto squid = MakeSyncer(kConnectionHttpProxy, "127.0.0.1", Port("VRQ_PEER_PROXY_PORT"));
  squid->SetProxyCredentials(Env("VRQ_PEER_PROXY_USER").c_str(), Env("VRQ_PEER_PROXY_PASSWORD").c_str());
  ASSERT_EQ(squid->GetFile(temp_.File("squid.vpu"), "http://" + host_part + path, -1), 0u);
  EXPECT_EQ(ReadWholeFile(temp_.File("squid.vpu")), Pattern(300));
  EXPECT_EQ(squid->authentication(), kProxyAuthBasic);
  std::vector<std::string> requests = Requests(tag);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(FirstLine(requests[0]), "GET " + path + " HTTP/1.1");
  EXPECT_EQ(Header(requests[0], "Host"), host_part);
  EXPECT_EQ(Header(requests[0], "User-Agent"), "Syncer/4.10");

  // dante passes the bytes on as they are.
  auto dante = MakeSyncer(kConnectionSocks4Proxy, "127.0.0.1", Port("VRQ_PEER_SOCKS_PORT"));
  ASSERT_EQ(dante->GetFile(temp_.File("dante.vpu"), "http://" + host_part + path, -1), 0u);
  EXPECT_EQ(ReadWholeFile(temp_.File("dante.vpu")), Pattern(300));
  requests = Requests(tag);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], "GET " + path + " HTTP/1.0\r\nHost: " + host_part +
                             "\r\nPragma: no-cache\r\nUser-Agent: Syncer/4.10\r\n\r\n");
}

TEST_F(NetworkTest, SocksRefusalsMapToSetupCodes) {
  const struct {
    const char* proxy_port;
    const char* reply;  // what the fault server answers; empty for dante's own refusal
    uint32_t status;
    uint32_t code;
  } kCases[] = {
      {"VRQ_PEER_SOCKS_REFUSING_PORT", "", 91, 0x20000004},
      {"VRQ_PEER_FAULT_SOCKS_PORT", "91", 91, 0x20000004},
      {"VRQ_PEER_FAULT_SOCKS_PORT", "92", 92, 0x20000004},
      {"VRQ_PEER_FAULT_SOCKS_PORT", "93", 93, 0x20000005},
  };
  for (const auto& c : kCases) {
    const std::string tag = Tag();
    auto syncer = MakeSyncer(kConnectionSocks4Proxy, "127.0.0.1", Port(c.proxy_port));
    if (*c.reply) syncer->SetProxyCredentials((tag + ":" + c.reply).c_str(), "");
    const std::string destination = temp_.File(tag);
    EXPECT_EQ(syncer->GetFile(destination, FaultUrl(tag, "ok/5/x"), -1), c.code) << c.reply;
    EXPECT_EQ(syncer->last_status(), c.status) << c.reply;
    EXPECT_FALSE(Exists(destination));
    EXPECT_FALSE(Exists(Transfer()));
    EXPECT_TRUE(Requests(tag).empty());  // the request never reached the server
    if (*c.reply) {
      EXPECT_EQ(Recorded(tag, "socks.bin").substr(8), tag + ":" + c.reply + std::string(1, '\0'));
    }
  }
}

TEST_F(NetworkTest, ProxyBasicAuthenticationAfterA407) {
  const int proxy = Port("VRQ_PEER_FAULT_PORT");
  // With a user name the second attempt carries the credentials.
  {
    const std::string tag = Tag();
    auto syncer = MakeSyncer(kConnectionHttpProxy, "127.0.0.1", proxy);
    syncer->SetProxyCredentials("u", "p");
    EXPECT_TRUE(syncer->SupportsMode(kConnectionDirect));
    ASSERT_EQ(syncer->GetFile(temp_.File(tag), FaultUrl(tag, "auth/basic/u/p/40/f"), -1), 0u);
    EXPECT_EQ(ReadWholeFile(temp_.File(tag)), Pattern(40));
    const std::vector<std::string> requests = Requests(tag);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Header(requests[0], "Proxy-Authorization"), "<none>");
    EXPECT_EQ(Header(requests[1], "Proxy-Authorization"), "Basic dTpw");
    EXPECT_EQ(syncer->authentication(), kProxyAuthBasic);
    EXPECT_TRUE(syncer->proxy_auth_demanded());
    EXPECT_FALSE(syncer->SupportsMode(kConnectionDirect));  // once demanded, never direct again
    EXPECT_EQ(recorder_.Count(kProgressAttemptFailed), 1);
  }
  // Without a user name there is no second attempt.
  {
    const std::string tag = Tag();
    auto syncer = MakeSyncer(kConnectionHttpProxy, "127.0.0.1", proxy);
    EXPECT_EQ(syncer->GetFile(temp_.File(tag), FaultUrl(tag, "auth/basic/u/p/40/f"), -1), 0x20000005u);
    EXPECT_EQ(Requests(tag).size(), 1u);
    EXPECT_EQ(syncer->last_status(), 407u);
    EXPECT_FALSE(Exists(temp_.File(tag)));
    EXPECT_FALSE(Exists(Transfer()));
  }
  // Empty credentials: Basic is chosen by the 407, and from then on the header is sent with the
  // Base64 of a lone colon.
  {
    const std::string tag = Tag();
    auto syncer = MakeSyncer(kConnectionHttpProxy, "127.0.0.1", proxy);
    syncer->SetProxyCredentials("", "");
    EXPECT_EQ(syncer->GetFile(temp_.File(tag), FaultUrl(tag, "auth/basic/_/_/7/f"), -1), 0x20000005u);
    ASSERT_EQ(syncer->GetFile(temp_.File(tag), FaultUrl(tag, "auth/basic/_/_/7/f"), -1), 0u);
    const std::vector<std::string> requests = Requests(tag);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Header(requests[1], "Proxy-Authorization"), "Basic Og==");
  }
}

TEST_F(NetworkTest, A407OfferingOnlyNtlmHandsTheRestToTheLibrary) {
  const std::string tag = Tag();
  auto syncer = MakeSyncer(kConnectionHttpProxy, "127.0.0.1", Port("VRQ_PEER_FAULT_PORT"));
  syncer->SetProxyCredentials("u", "p");
  ASSERT_EQ(syncer->GetFile(temp_.File("a"), FaultUrl(tag, "auth/ntlm/64/a"), -1), 0u);
  EXPECT_EQ(ReadWholeFile(temp_.File("a")), Pattern(64));
  EXPECT_EQ(syncer->authentication(), kProxyAuthLibrary);
  // The socket engine's HTTP/1.0 got the 407; the retry came from the library (HTTP/1.1)
  // through the same proxy, with the transport's agent.
  std::vector<std::string> requests = Requests(tag);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(FirstLine(requests[0]), "GET " + FaultUrl(tag, "auth/ntlm/64/a") + " HTTP/1.0");
  EXPECT_EQ(FirstLine(requests[1]), "GET " + FaultUrl(tag, "auth/ntlm/64/a") + " HTTP/1.1");
  EXPECT_EQ(Header(requests[1], "User-Agent"), "Syncer/4.10");
  EXPECT_EQ(Header(requests[1], "Pragma"), "no-cache");
  // And so does every later transfer of this transport.
  ASSERT_EQ(syncer->GetFile(temp_.File("b"), FaultUrl(tag, "auth/ntlm/9/b"), -1), 0u);
  requests = Requests(tag);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(FirstLine(requests[2]), "GET " + FaultUrl(tag, "auth/ntlm/9/b") + " HTTP/1.1");
}

// The system's proxy settings (what WinInet's preconfigured mode reads), put back afterwards.
class SystemProxy {
 public:
  explicit SystemProxy(const std::string& server) {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                        nullptr) != 0)
      return;
    DWORD size = sizeof enabled_;
    had_enabled_ = RegQueryValueExA(key_, "ProxyEnable", nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(&enabled_), &size) == 0;
    char old[512];
    size = sizeof old;
    had_server_ = RegQueryValueExA(key_, "ProxyServer", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(old), &size) == 0;
    if (had_server_) server_.assign(old, size ? size - 1 : 0);
    const DWORD on = 1;
    RegSetValueExA(key_, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegSetValueExA(key_, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                   static_cast<DWORD>(server.size() + 1));
  }
  ~SystemProxy() {
    if (!key_) return;
    if (had_enabled_)
      RegSetValueExA(key_, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled_),
                     sizeof enabled_);
    else
      RegDeleteValueA(key_, "ProxyEnable");
    if (had_server_)
      RegSetValueExA(key_, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server_.c_str()),
                     static_cast<DWORD>(server_.size() + 1));
    else
      RegDeleteValueA(key_, "ProxyServer");
    RegCloseKey(key_);
  }

 private:
  static constexpr char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  HKEY key_ = nullptr;
  DWORD enabled_ = 0;
  bool had_enabled_ = false;
  bool had_server_ = false;
  std::string server_;
};

// A signed file as the update server holds it: fetched by every route each engine serves, it
// arrives whole with its signature intact.
TEST_F(NetworkTest, SignedFileByEveryRouteAndEngine) {
  const std::string name = "signed-" + std::to_string(GetCurrentProcessId()) + ".vpu";
  std::string content(300000 + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 3);
  WriteWholeFile(Www(name), content);
  ASSERT_EQ(AppendTrailer(Www(name), DemoKey()), "");
  const std::string signed_bytes = ReadWholeFile(Www(name));
  ASSERT_EQ(signed_bytes.size(), content.size() + kTrailerLength);

  const std::string squid = "127.0.0.1:" + Env("VRQ_PEER_PROXY_PORT");
  const struct {
    const char* route;
    int mode;
    const char* proxy_port;   // the environment variable naming the transport's proxy
    const char* system_proxy; // the system's proxy setting, for the library's own mode
    int auth;                 // what the transport ends with
  } kCases[] = {
      {"socket engine, direct", kConnectionDirect, nullptr, nullptr, kProxyAuthNone},
      {"socket engine, squid", kConnectionHttpProxy, "VRQ_PEER_PROXY_PORT", nullptr, kProxyAuthBasic},
      {"socket engine, dante", kConnectionSocks4Proxy, "VRQ_PEER_SOCKS_PORT", nullptr, kProxyAuthNone},
      {"library, direct", kConnectionSystemSettings, nullptr, nullptr, kProxyAuthLibrary},
      {"library, squid as the system's proxy", kConnectionSystemSettings, nullptr, squid.c_str(),
       kProxyAuthLibrary},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<SystemProxy> system_proxy;
    if (c.system_proxy) system_proxy = std::make_unique<SystemProxy>(c.system_proxy);
    auto syncer = MakeSyncer(c.mode, c.proxy_port ? "127.0.0.1" : "", c.proxy_port ? Port(c.proxy_port) : 0);
    syncer->SetProxyCredentials(Env("VRQ_PEER_PROXY_USER").c_str(), Env("VRQ_PEER_PROXY_PASSWORD").c_str());
    const std::string destination = temp_.File("fetched.vpu");
    recorder_.Clear();
    ASSERT_EQ(syncer->GetFile(destination, NginxUrl(name), static_cast<int64_t>(signed_bytes.size())), 0u)
        << c.route;
    EXPECT_EQ(syncer->authentication(), c.auth) << c.route;
    EXPECT_TRUE(ReadWholeFile(destination) == signed_bytes) << c.route;
    EXPECT_TRUE(VerifyFileSignature(destination, nullptr, 2, nullptr)) << c.route;
    EXPECT_EQ(recorder_.BlockBytes(), static_cast<int64_t>(signed_bytes.size())) << c.route;
    EXPECT_EQ(recorder_.calls.front().text, "Downloading file: " + name);
    EXPECT_EQ(recorder_.calls.back().text, "File downloaded: " + name);
    EXPECT_FALSE(Exists(Transfer()));
    DeleteFileA(destination.c_str());
  }
  DeleteFileA(Www(name).c_str());
}

TEST_F(NetworkTest, LibraryGoesThroughTheSystemProxyWithTheProxyCredentials) {
  SystemProxy system_proxy("127.0.0.1:" + Env("VRQ_PEER_PROXY_PORT"));
  const std::string tag = Tag();
  auto syncer = MakeSyncer(kConnectionSystemSettings);
  syncer->SetProxyCredentials(Env("VRQ_PEER_PROXY_USER").c_str(), Env("VRQ_PEER_PROXY_PASSWORD").c_str());
  ASSERT_EQ(syncer->GetFile(temp_.File("a"), FaultUrl(tag, "ok/10/a"), -1), 0u);
  const std::vector<std::string> requests = Requests(tag);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(Header(requests[0], "Via").find("vrq-peer"), std::string::npos) << requests[0];
  EXPECT_EQ(syncer->current_host(), "127.0.0.1");  // the library engine keeps the name alone
  EXPECT_EQ(syncer->current_port(), Port("VRQ_PEER_FAULT_PORT"));

  // Without credentials squid's 407 ends the transfer: the library has nothing to offer.
  auto anonymous = MakeSyncer(kConnectionSystemSettings);
  EXPECT_EQ(anonymous->GetFile(temp_.File("b"), FaultUrl(tag, "ok/10/b"), -1), 0x20000005u);
  EXPECT_EQ(anonymous->last_status(), 407u);
  EXPECT_TRUE(anonymous->proxy_auth_demanded());
  EXPECT_EQ(Requests(tag).size(), 1u);
  EXPECT_FALSE(Exists(temp_.File("b")));
}

// What the server does wrong, and what the transport makes of it with each engine.
TEST_F(NetworkTest, ServerFaults) {
  const struct {
    const char* behaviour;
    Engine engine;
    uint32_t code;
    uint32_t status;
    int requests;
    int64_t arrived;  // size of the destination, -1 when there must be none
  } kCases[] = {
      {"status/404/f", kSocket, 0x20000006, 404, 1, -1},
      {"status/404/f", kLibrary, 0x20000006, 404, 1, -1},
      {"status/500/f", kSocket, 0x20000004, 500, 1, -1},
      {"status/503/f", kLibrary, 0x20000004, 503, 1, -1},
      // Headers past the reader's 8 KiB: not a response it can take, and not asked again.
      {"bigheaders/9000/f", kSocket, 0x20000004, kStatusBadResponse, 1, -1},
      {"bigheaders/8000/f", kSocket, 0, 200, 1, 4},
      // Redirects are not followed.
      {"redirect/f", kSocket, 0x20000006, 302, 1, -1},
      // The body ends with its length; a close before it is a broken connection, tried again.
      {"long/10/25/f", kSocket, 0, 200, 1, 10},
      {"short/100/30/f", kSocket, 0x20000004, kStatusCutShort, 5, -1},
      {"ok/0/f", kSocket, 0, 200, 1, 0},
      {"ok/0/f", kLibrary, 0, 200, 1, 0},
      {"nolength/70000/f", kSocket, 0, 200, 1, 70000},
      {"nolength/70000/f", kLibrary, 0, 200, 1, 70000},
  };
  for (const auto& c : kCases) {
    const std::string tag = Tag();
    const std::string what = std::string(c.behaviour) + (c.engine == kSocket ? " (socket)" : " (library)");
    auto syncer = Direct(c.engine);
    const std::string destination = temp_.File(tag);
    recorder_.Clear();
    EXPECT_EQ(syncer->GetFile(destination, FaultUrl(tag, c.behaviour), -1), c.code) << what;
    EXPECT_EQ(syncer->last_status(), c.status) << what;
    EXPECT_EQ(static_cast<int>(Requests(tag).size()), c.requests) << what;
    // Every retried attempt is announced, the last one too.
    EXPECT_EQ(recorder_.Count(kProgressAttemptFailed), c.requests > 1 ? c.requests : 0) << what;
    if (c.arrived < 0) {
      EXPECT_FALSE(Exists(destination)) << what;
    } else {
      const std::string body = ReadWholeFile(destination);
      EXPECT_EQ(static_cast<int64_t>(body.size()), c.arrived) << what;
      if (std::string(c.behaviour).rfind("bigheaders", 0) == 0)
        EXPECT_EQ(body, "body");
      else
        EXPECT_TRUE(body == Pattern(body.size())) << what;
    }
    EXPECT_FALSE(Exists(Transfer())) << what;
  }
}

// A connection reset in the middle of the body is a broken connection: five attempts, each
// announced, a pause before each next one, then "cannot connect" and no file.
TEST_F(NetworkTest, ResetMidBodyIsRetriedFiveTimes) {
  for (Engine engine : {kLibrary, kSocket}) {
    const std::string tag = Tag();
    const std::string url = FaultUrl(tag, "reset/100000/40000/f");
    const std::string destination = temp_.File(tag);
    auto syncer = Direct(engine);
    recorder_.Clear();
    const uint32_t result = syncer->GetFile(destination, url, -1);
    EXPECT_EQ(result, 0x20000004u) << engine;
    if (engine == kSocket && UnderWine()) {
      // Wine reads the reset as an orderly end; the length shows the body was cut short.
      EXPECT_EQ(syncer->last_status(), kStatusCutShort);
    } else {
      EXPECT_TRUE(IsBrokenConnectionCode(syncer->last_status())) << syncer->last_status();
    }
    EXPECT_EQ(Requests(tag).size(), 5u);
    std::vector<std::string> expected = {"Downloading file: f"};
    for (int i = 0; i < 5; ++i) expected.push_back("Connection terminated, retrying... " + url);
    EXPECT_EQ(recorder_.Texts(), expected);
    EXPECT_EQ(recorder_.Count(kProgressDownloadBegins), 1);
    EXPECT_EQ(recorder_.Count(kProgressAttemptFailed), 5);  // also after the fifth
    EXPECT_TRUE(Logged(StringPrintf("catch returned 0x%08X", syncer->last_status())));
    EXPECT_FALSE(Exists(destination));
    EXPECT_FALSE(Exists(Transfer()));
  }
}

TEST_F(NetworkTest, AnErrorStatusIsShownOnceWithItsNumber) {
  const std::string tag = Tag();
  auto syncer = Direct(kSocket);
  EXPECT_EQ(syncer->GetFile(temp_.File("f"), FaultUrl(tag, "status/404/f"), -1), 0x20000006u);
  EXPECT_EQ(recorder_.Texts(), (std::vector<std::string>{"Downloading file: f",
                                                         "Error: HTTP server returned error   404"}));
  EXPECT_EQ(recorder_.Count(kProgressAttemptFailed), 0);
}

// A retry starts the transfer file afresh: what a broken attempt wrote is not kept.
TEST_F(NetworkTest, RetryAfterABreakStartsTheFileAfresh) {
  const std::string tag = Tag();
  auto syncer = Direct(kLibrary);
  const std::string destination = temp_.File("f");
  // More than a block arrives before each break, so the broken attempts do write.
  ASSERT_EQ(syncer->GetFile(destination, FaultUrl(tag, "flaky/2/1000000/600000/f"), -1), 0u);
  EXPECT_EQ(Requests(tag).size(), 3u);
  const std::string body = ReadWholeFile(destination);
  EXPECT_EQ(body.size(), 1000000u);
  EXPECT_TRUE(body == Pattern(1000000));
}

// The downloader over the real transport against three failing servers, which count the
// requests themselves; the waits are the downloader's own, made instant through its wait field.
TEST_F(NetworkTest, DownloaderRetryScheduleCountedByTheServers) {
  auto syncer = Direct(kSocket);
  Downloader downloader(log_, *syncer);
  downloader.temp_folder = temp_.path();
  std::vector<uint32_t> waits;
  downloader.wait = [&waits](uint32_t milliseconds) { waits.push_back(milliseconds); };
  downloader.servers().random = [] { return 0; };  // the first available server in name order
  downloader.servers().SetPriorities("main");
  const std::string destination = temp_.File("prod-rx_pro.vpu");
  // Each server fails its own way; the last one's error is the result.
  const char* kFailures[] = {"status/500", "status/404", "status/503"};
  std::vector<std::string> tags, urls;
  for (size_t i = 0; i < 3; ++i) {
    tags.push_back(Tag());
    const std::string base = FaultUrl(tags.back(), kFailures[i]);
    downloader.servers().AddServer(kServersMain, ServerRecord{base, "s" + std::to_string(i + 1), "", true});
    urls.push_back(base + "/prod-rx_pro.vpu");
  }
  ASSERT_TRUE(downloader.servers().SelectAny(false));
  WriteWholeFile(destination, "an older copy");
  const uint32_t result = ExpectSchedule(
      downloader, kSchedules[0], destination, "prod-rx_pro.vpu", urls, [] {},
      [&](const std::string& url) {
        const size_t i = std::find(urls.begin(), urls.end(), url) - urls.begin();
        const std::vector<std::string> requests = Requests(tags[i]);
        for (const std::string& request : requests)
          EXPECT_EQ(FirstLine(request), "GET /" + tags[i] + "/" + kFailures[i] + "/prod-rx_pro.vpu HTTP/1.0");
        return static_cast<int>(requests.size());
      },
      &waits);
  EXPECT_EQ(result, 0x20000004u);
  EXPECT_TRUE(Logged("tried 3 servers to get file 'prod-rx_pro.vpu', but failed (0x20000004)"));
}

TEST_F(NetworkTest, CancelWhileTheServerIsSilentLeavesNothingBehind) {
  for (Engine engine : {kSocket}) {
    const std::string tag = Tag();
    const std::string destination = temp_.File(tag);
    WriteWholeFile(destination, "the old file");
    auto syncer = Direct(engine);
    recorder_.Clear();
    recorder_.cancel_at_wait = 2;  // the user gives up during the second second of silence
    EXPECT_EQ(syncer->GetFile(destination, FaultUrl(tag, "silent/f"), 1000), 1223u);
    EXPECT_EQ(recorder_.waits, 2);
    EXPECT_EQ(ReadWholeFile(destination), "the old file");
    EXPECT_FALSE(Exists(Transfer()));
    EXPECT_EQ(Requests(tag).size(), 1u);
    EXPECT_EQ(recorder_.Count(kProgressRequestEnd), 1);  // the size was known: its end is told
  }
  // A cancel during the body, from the block report, also leaves the old file.
  const std::string tag = Tag();
  const std::string destination = temp_.File(tag);
  WriteWholeFile(destination, "the old file");
  for (Engine engine : {kSocket, kLibrary}) {
    auto syncer = Direct(engine);
    recorder_.Clear();
    recorder_.cancel_at_code = kProgressFileReceived;
    EXPECT_EQ(syncer->GetFile(destination, FaultUrl(tag, "ok/50000/f"), -1), 1223u);
    EXPECT_EQ(ReadWholeFile(destination), "the old file");
    EXPECT_FALSE(Exists(Transfer()));
  }
}

TEST_F(NetworkTest, ProgressCodesOfADownload) {
  const std::string tag = Tag();
  auto syncer = Direct(kSocket);
  // Expected size given, and a content length: code 0 for each, then blocks, running totals
  // and the end.
  ASSERT_EQ(syncer->GetFile(temp_.File("a"), FaultUrl(tag, "ok/20000/a"), 20000), 0u);
  EXPECT_EQ(recorder_.Count(kProgressDownloadBegins), 1);
  EXPECT_EQ(recorder_.Count(kProgressFileTotal), 2);
  EXPECT_EQ(recorder_.Count(kProgressRequestEnd), 1);
  EXPECT_EQ(recorder_.BlockBytes(), 20000);
  int64_t last_total = 0;
  for (const Call& c : recorder_.calls)
    if (c.code == kProgressFileReceived) last_total = c.value;
  EXPECT_EQ(last_total, 20000);
  // No length and no expected size: no codes 0, 1 or 2.
  recorder_.Clear();
  ASSERT_EQ(syncer->GetFile(temp_.File("b"), FaultUrl(tag, "nolength/20000/b"), -1), 0u);
  EXPECT_EQ(recorder_.Count(kProgressFileTotal), 0);
  EXPECT_EQ(recorder_.Count(kProgressFileReceived), 0);
  EXPECT_EQ(recorder_.Count(kProgressRequestEnd), 0);
  EXPECT_EQ(recorder_.BlockBytes(), 20000);
}

TEST_F(NetworkTest, ServersThatCannotBeReached) {
  // A port nobody listens on: one attempt, "cannot connect".
  SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof local;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&local), &size);
  const std::string closed = std::to_string(ntohs(local.sin_port));
  closesocket(probe);

  const struct { std::string url; uint32_t status; } kCases[] = {
      {"http://127.0.0.1:" + closed + "/f", 10061},
      {"http://1.2.3.4.5/f", 11001},          // begins with a digit, not a dotted address
      {"http://name.invalid/f", 11001},
      {"http://127.0.0.1:70000/f", 10049},    // no such port
  };
  for (const auto& c : kCases) {
    auto syncer = Direct(kSocket);
    recorder_.Clear();
    EXPECT_EQ(syncer->GetFile(temp_.File("f"), c.url, -1), 0x20000004u) << c.url;
    EXPECT_EQ(syncer->last_status(), c.status) << c.url;
    EXPECT_EQ(recorder_.Texts().back(), "Error: Cannot connect to server.") << c.url;
    EXPECT_EQ(recorder_.Count(kProgressAttemptFailed), 0) << c.url;
    EXPECT_FALSE(Exists(Transfer()));
  }
}

TEST_F(NetworkTest, TransferFileAndRenameFailures) {
  const std::string tag = Tag();
  // The transfer folder is missing: nothing is fetched.
  auto syncer = Direct(kSocket);
  syncer->set_transfer_folder(temp_.File("missing"));
  EXPECT_EQ(syncer->GetFile(temp_.File("f"), FaultUrl(tag, "ok/10/f"), -1), 2u);
  EXPECT_TRUE(Logged("ERROR:GetInetFile, CreateFile( \"" + temp_.File("missing") + "\\dld1.tmp\") returned 0x00000002"));
  EXPECT_TRUE(Requests(tag).empty());
  // The destination's folder is missing: the finished file cannot take its name.
  syncer->set_transfer_folder(temp_.path());
  const std::string destination = temp_.File("missing") + "\\f";
  EXPECT_EQ(syncer->GetFile(destination, FaultUrl(tag, "ok/10/f"), -1), 5u);
  EXPECT_TRUE(Logged("ERROR:GetInetFile, _trename( \"" + Transfer() + "\", \"" + destination +
                     "\" ) ERROR_ACCESS_DENIED"));
  EXPECT_FALSE(Exists(Transfer()));
  EXPECT_EQ(syncer->files(), 0);
}

TEST_F(NetworkTest, FileSourcesAreCopiedAsPaths) {
  constexpr uint32_t kFails = 0xFFFFFFFF;  // any error (Windows and Wine name it differently)
  const std::string source = temp_.File("source.bin");
  WriteWholeFile(source, "copied bytes");
  std::string forward = source;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  const struct { std::string source; uint32_t code; } kCases[] = {
      {source, 0},
      {"file://" + source, 0},
      {"file://" + forward, 0},  // forward slashes become backslashes
      {forward, 0},
      // The schemes are case-sensitive: these are taken as paths ("FILE:\\...") and fail.
      {"FILE://" + forward, kFails},
      {"HTTP://127.0.0.1:" + fault_ + "/x/ok/5/f", kFails},
      {"file://" + temp_.File("absent.bin"), 2},
  };
  for (const auto& c : kCases) {
    const std::string destination = temp_.File("copy.bin");
    WriteWholeFile(destination, "before");
    auto syncer = Direct(kSocket);
    recorder_.Clear();
    const uint32_t result = syncer->GetFile(destination, c.source, 12);
    if (c.code == kFails)
      EXPECT_NE(result, 0u) << c.source;
    else
      EXPECT_EQ(result, c.code) << c.source;
    EXPECT_EQ(ReadWholeFile(destination), c.code == 0 ? "copied bytes" : "before") << c.source;
    EXPECT_EQ(syncer->files(), c.code == 0 ? 1 : 0) << c.source;
    if (c.code == 0) {
      EXPECT_EQ(recorder_.BlockBytes(), 12);
    } else {
      std::string path = c.source.compare(0, 7, "file://") == 0 ? c.source.substr(7) : c.source;
      std::replace(path.begin(), path.end(), '/', '\\');
      EXPECT_TRUE(Logged(StringPrintf("compatCopyFile( %s, %s ) failed with error 0x%08X",
                                      path.c_str(), destination.c_str(), result)))
          << c.source;
    }
  }
}

TEST_F(NetworkTest, CountersAddUpSuccessfulFetchesOnly) {
  const std::string tag = Tag();
  const std::string source = temp_.File("source.bin");
  WriteWholeFile(source, std::string(500, 'x'));
  auto syncer = Direct(kSocket);
  ASSERT_EQ(syncer->GetFile(temp_.File("a"), FaultUrl(tag, "ok/1000/a"), -1), 0u);
  ASSERT_EQ(syncer->GetFile(temp_.File("b"), source, -1), 0u);
  EXPECT_NE(syncer->GetFile(temp_.File("c"), FaultUrl(tag, "status/404/c"), -1), 0u);
  EXPECT_NE(syncer->GetFile(temp_.File("d"), temp_.File("absent"), -1), 0u);
  // An empty file on the server is a file: counted, with no bytes.
  const std::string empty = "empty-" + std::to_string(GetCurrentProcessId());
  WriteWholeFile(Www(empty), "");
  ASSERT_EQ(syncer->GetFile(temp_.File("e"), NginxUrl(empty), 0), 0u);
  DeleteFileA(Www(empty).c_str());
  EXPECT_TRUE(Exists(temp_.File("e")));
  EXPECT_EQ(ReadWholeFile(temp_.File("e")), "");
  EXPECT_EQ(syncer->files(), 3);
  EXPECT_EQ(syncer->bytes(), 1500);
  EXPECT_GE(syncer->milliseconds(), 0);

  // The run's finish logs them.
  SetupLog finish;
  LogTransferCounters(finish, *syncer);
  ASSERT_EQ(finish.entries().size(), 3u);
  EXPECT_EQ(finish.entries()[0].text, "Transferred files: 3");
  EXPECT_EQ(finish.entries()[1].text, "Transferred bytes: 1500");
  EXPECT_EQ(finish.entries()[2].text, "Transfer time: " + std::to_string(syncer->milliseconds()) + " ms");
  EXPECT_EQ(finish.entries()[0].level, lvl::nrm);
  EXPECT_EQ(finish.entries()[0].category, cat::package);
}

TEST_F(NetworkTest, StatisticsArePosted) {
  const std::string body = "product=rx_pro\nfiles=2\n";
  const struct { Engine engine; const char* behaviour; uint32_t code; uint32_t status; } kCases[] = {
      {kSocket, "status/200/stats", 0, 200},
      {kLibrary, "status/200/stats", 0, 200},
      {kSocket, "status/404/stats", 0x20000006, 404},
      {kSocket, "status/502/stats", 0x20000004, 502},
      {kLibrary, "status/404/stats", 0x20000006, 404},
  };
  for (const auto& c : kCases) {
    const std::string tag = Tag();
    auto syncer = Direct(c.engine);
    uint32_t status = 99;
    EXPECT_EQ(syncer->SendStats(FaultUrl(tag, c.behaviour), body.data(), body.size(), &status), c.code);
    EXPECT_EQ(status, c.status);
    const std::vector<std::string> requests = Requests(tag);
    ASSERT_EQ(requests.size(), 1u);  // no retries
    const std::string path = "/" + tag + "/" + c.behaviour;
    if (c.engine == kSocket) {
      EXPECT_EQ(requests[0], "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + fault_ +
                                 "\r\nUser-Agent: Syncer/4.10\r\nContent-Type: irxu4/stats\r\n"
                                 "Content-Length: 23\r\n\r\n" + body);
    } else {
      EXPECT_EQ(FirstLine(requests[0]), "POST " + path + " HTTP/1.1");
      EXPECT_EQ(Header(requests[0], "Content-Type"), "irxu4/stats");
      EXPECT_EQ(Header(requests[0], "User-Agent"), "Syncer/4.10");
      EXPECT_EQ(requests[0].substr(requests[0].size() - body.size()), body);
    }
  }
  // A proxy offering Basic is answered on the second attempt, with the credentials.
  const std::string tag = Tag();
  auto syncer = MakeSyncer(kConnectionHttpProxy, "127.0.0.1", Port("VRQ_PEER_FAULT_PORT"));
  syncer->SetProxyCredentials("u", "p");
  uint32_t status = 0;
  EXPECT_EQ(syncer->SendStats(FaultUrl(tag, "auth/basic/u/p/0/s"), body.data(), body.size(), &status), 0u);
  EXPECT_EQ(status, 200u);
  const std::vector<std::string> requests = Requests(tag);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Header(requests[1], "Proxy-Authorization"), "Basic dTpw");
  // Cannot connect: no retry either.
  auto nowhere = MakeSyncer(kConnectionDirect);
  EXPECT_EQ(nowhere->SendStats("http://name.invalid/s", body.data(), body.size(), &status), 0x20000004u);
  EXPECT_EQ(status, 0u);
}

TEST_F(NetworkTest, ProxySettingsAndModes) {
  auto syncer = std::make_unique<Syncer>(recorder_.Callback(), &log_);
  // Wine has wininet.dll: the system's settings are the starting mode.
  EXPECT_EQ(syncer->mode(), kConnectionSystemSettings);
  EXPECT_EQ(syncer->authentication(), kProxyAuthNone);
  EXPECT_TRUE(syncer->SupportsMode(kConnectionSystemSettings));
  EXPECT_TRUE(syncer->SupportsMode(kConnectionSocks4Proxy));
  syncer->SetProxy(kConnectionHttpProxy, "proxy.lan", 0);
  syncer->SetProxyCredentials("alice", "s3cret");
  int mode = 0, port = 0;
  std::string host, user, password;
  syncer->GetProxy(&mode, &host, &port);
  syncer->GetProxyCredentials(&user, &password);
  EXPECT_EQ(mode, kConnectionHttpProxy);
  EXPECT_EQ(host, "proxy.lan");
  EXPECT_EQ(port, 8080);
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(password, "s3cret");
  syncer->GetProxy(nullptr, nullptr, nullptr);  // every out argument may be left out
  syncer->SetProxy(kConnectionSystemSettings, nullptr, 0);
  EXPECT_EQ(syncer->authentication(), kProxyAuthLibrary);
  for (const LogEntry& entry : log_.entries()) EXPECT_EQ(entry.text.find("s3cret"), std::string::npos);
  EXPECT_TRUE(Logged("SYNCER: Proxy l/p: alice/***"));
}

TEST_F(NetworkTest, LocalHostIdentity) {
  // What the system itself says, through the newer socket library.
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  char name[256];
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  const hostent* entry = gethostbyname(name);
  ASSERT_NE(entry, nullptr);
  const auto* a = reinterpret_cast<const unsigned char*>(entry->h_addr_list[0]);
  const std::string address = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." +
                              std::to_string(a[2]) + "." + std::to_string(a[3]);
  const std::string official = entry->h_name;
  WSACleanup();

  Syncer syncer(nullptr, nullptr);
  std::string got_name = "untouched", got_address = "untouched";
  syncer.GetLocalHostIdentity(&got_name, &got_address);
  EXPECT_EQ(got_name, official);
  EXPECT_EQ(got_address, address);
  // It stops the socket library again; a later request starts it anew.
  auto fetcher = Direct(kSocket);
  fetcher->GetLocalHostIdentity(&got_name, &got_address);
  const std::string tag = Tag();
  EXPECT_EQ(fetcher->GetFile(temp_.File("f"), FaultUrl(tag, "ok/3/f"), -1), 0u);
}

}  // namespace
}  // namespace test
}  // namespace vrq
