// The transport's wire texts and rules without a network: URL split and routes, request texts,
// SOCKS 4 bytes, the choice of proxy authentication, the mapping to setup error codes, the proxy
// settings rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "network/connection_settings.h"
#include "network/http_protocol.h"
#include "network/read_size.h"
#include "network/proxy_state.h"
#include "network/request_clock.h"

namespace vrq {
namespace {

TEST(HttpUrl, SplitsHostPartAndPath) {
  const struct { const char* url; const char* host_part; const char* path; } kCases[] = {
      {"http://update.example.com/a/b.vpu", "update.example.com", "/a/b.vpu"},
      {"http://10.0.0.1:8080/a/b.vpu", "10.0.0.1:8080", "/a/b.vpu"},
      {"http://host", "host", ""},
      {"http://host:81", "host:81", ""},
      {"http://host/", "host", "/"},
      {"http://host/a:b/c", "host", "/a:b/c"},  // a colon in the path is not a port
  };
  for (const auto& c : kCases) {
    const HttpUrlParts parts = SplitHttpUrl(c.url);
    EXPECT_EQ(parts.host_part, c.host_part) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

// HostPartPort reads decimal digits after the colon, skipping leading blanks and stopping at the
// first non-digit ("81x" gives 81). It falls back to 80 when no digits follow, when they read 0,
// or when a sign comes first. Values too large stop at 0x7FFFFFFF. HostPartName is the text before
// the colon.
TEST(HttpUrl, PortOfAHostPart) {
  const struct { const char* host_part; int port; const char* name; } kCases[] = {
      {"host", 80, "host"},         {"host:8080", 8080, "host"}, {"host:0", 80, "host"},
      {"host:", 80, "host"},        {"host: 81", 81, "host"},    {"host:81x", 81, "host"},
      {"host:x81", 80, "host"},     {"host:-5", 80, "host"},     {"10.1.2.3:65535", 65535, "10.1.2.3"},
      {"h:99999999999999999999", 0x7FFFFFFF, "h"},  // capped, never overflowing
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HostPartPort(c.host_part), c.port) << c.host_part;
    EXPECT_EQ(HostPartName(c.host_part), c.name) << c.host_part;
  }
}

// Through an HTTP proxy the socket goes to the proxy and the target is the whole URL. Through
// SOCKS 4 the socket also goes to the proxy, but the target is the path, as on a direct
// connection. Not chosen and system settings both connect straight to the server here. host_part,
// used for the Host line, is the server's in every mode.
TEST(SocketRoute, EachModeConnectsAndAsksAsTheEngineDoes) {
  const std::string url = "http://srv.example:8080/a/b.vpu";
  const struct {
    int mode;
    const char* connect_host;
    int connect_port;
    const char* target;
    bool socks;
  } kCases[] = {
      {kConnectionNotChosen, "srv.example", 8080, "/a/b.vpu", false},
      {kConnectionDirect, "srv.example", 8080, "/a/b.vpu", false},
      {kConnectionSystemSettings, "srv.example", 8080, "/a/b.vpu", false},  // before SetProxy
      {kConnectionHttpProxy, "proxy.lan", 3128, "http://srv.example:8080/a/b.vpu", false},
      {kConnectionSocks4Proxy, "proxy.lan", 3128, "/a/b.vpu", true},
  };
  for (const auto& c : kCases) {
    const SocketRoute route = RouteSocketRequest(c.mode, url, "proxy.lan", 3128);
    EXPECT_EQ(route.host_part, "srv.example:8080") << c.mode;
    EXPECT_EQ(route.connect_host, c.connect_host) << c.mode;
    EXPECT_EQ(route.connect_port, c.connect_port) << c.mode;
    EXPECT_EQ(route.target, c.target) << c.mode;
    EXPECT_EQ(route.socks, c.socks) << c.mode;
  }
}

// Credentials are added only when all three hold: the mode is HTTP proxy, Basic was chosen, and
// the Basic text is not empty. "Og==" is not empty, so it is sent. The line goes just before the
// closing blank line.
TEST(RequestText, GetCarriesBasicCredentialsOnlyToAnHttpProxyWhenBasicIsChosenAndThereAreAny) {
  const std::string tail = "Host: h:81\r\nPragma: no-cache\r\nUser-Agent: Syncer/4.10\r\n";
  const std::string proxied = "GET http://h:81/f.vpu HTTP/1.0\r\n" + tail;
  const std::string straight = "GET /f.vpu HTTP/1.0\r\n" + tail;
  const struct { int mode; int auth; const char* basic; std::string text; } kCases[] = {
      {kConnectionHttpProxy, kProxyAuthNone, "dTpw", proxied + "\r\n"},
      {kConnectionHttpProxy, kProxyAuthBasic, "dTpw", proxied + "Proxy-Authorization: Basic dTpw\r\n\r\n"},
      {kConnectionHttpProxy, kProxyAuthBasic, "Og==", proxied + "Proxy-Authorization: Basic Og==\r\n\r\n"},
      {kConnectionHttpProxy, kProxyAuthBasic, "", proxied + "\r\n"},
      {kConnectionHttpProxy, kProxyAuthLibrary, "dTpw", proxied + "\r\n"},
      // The server itself, or whatever a SOCKS proxy connects to, never gets them.
      {kConnectionDirect, kProxyAuthBasic, "dTpw", straight + "\r\n"},
      {kConnectionNotChosen, kProxyAuthBasic, "dTpw", straight + "\r\n"},
      {kConnectionSocks4Proxy, kProxyAuthBasic, "dTpw", straight + "\r\n"},
  };
  for (const auto& c : kCases) {
    // The proxy name and port passed here do not appear in the text; only the route's host part
    // and target do.
    const SocketRoute route = RouteSocketRequest(c.mode, "http://h:81/f.vpu", "p", 1);
    EXPECT_EQ(GetRequestText(route, c.mode, c.auth, c.basic), c.text) << c.mode << " " << c.auth;
  }
}

// Content-Length comes from the size argument, 12, and the credential rule is the same as for GET.
TEST(RequestText, PostSendsCredentialsOnlyToAnHttpProxy) {
  const std::string head = "User-Agent: Syncer/4.10\r\nContent-Type: irxu4/stats\r\nContent-Length: 12\r\n";
  const struct { int mode; int auth; std::string text; } kCases[] = {
      {kConnectionHttpProxy, kProxyAuthBasic,
       "POST http://h/stats HTTP/1.0\r\nHost: h\r\n" + head + "Proxy-Authorization: Basic dTpw\r\n\r\n"},
      {kConnectionHttpProxy, kProxyAuthNone, "POST http://h/stats HTTP/1.0\r\nHost: h\r\n" + head + "\r\n"},
      {kConnectionSocks4Proxy, kProxyAuthBasic, "POST /stats HTTP/1.0\r\nHost: h\r\n" + head + "\r\n"},
      {kConnectionDirect, kProxyAuthBasic, "POST /stats HTTP/1.0\r\nHost: h\r\n" + head + "\r\n"},
  };
  for (const auto& c : kCases) {
    const SocketRoute route = RouteSocketRequest(c.mode, "http://h/stats", "p", 1);
    EXPECT_EQ(PostRequestText(route, 12, c.mode, c.auth, "dTpw"), c.text) << c.mode;
  }
}

TEST(Socks4, RequestBytesAndReplies) {
  const uint8_t address[4] = {127, 0, 0, 1};
  // The request is version 4, command 1, the port high byte first (8080 gives 1f 90), the four
  // address bytes, then the user name and a closing zero byte: 8 + 4 + 1 = 13 bytes.
  EXPECT_EQ(Socks4Request(8080, address, "user"),
            std::string("\x04\x01\x1f\x90\x7f\x00\x00\x01user\x00", 13));
  // An empty user name still ends with its zero byte, so the request is 9 bytes.
  EXPECT_EQ(Socks4Request(80, address, ""), std::string("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9));
  // The reply's first byte is its version (0); the code is the second.
  const uint8_t granted[8] = {0, 90, 0x1f, 0x90, 127, 0, 0, 1};
  const uint8_t refused[8] = {0, 91, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Socks4ReplyCode(granted), kSocksGranted);
  EXPECT_EQ(Socks4ReplyCode(refused), 91u);
  EXPECT_TRUE(Socks4ReplyValid(granted));
  EXPECT_TRUE(Socks4ReplyValid(refused));
  // A SOCKS 5 proxy's answer, or a version-4 echo, grants nothing even with 90 after it.
  for (uint8_t version : {4, 5, 0x48}) {
    const uint8_t odd[8] = {version, 90, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(Socks4ReplyValid(odd)) << int{version};
  }
}

// The input is already lowercased. Basic is chosen when any proxy-authenticate line offers it,
// even after another scheme. Anything else falls back to the library: a www-authenticate line,
// "basic" on another header, or no text at all.
TEST(ProxyAuthenticate, BasicOnlyWhenAProxyAuthenticateLineOffersIt) {
  const struct { const char* headers; int auth; } kCases[] = {
      {"http/1.0 407 x\r\nproxy-authenticate: basic realm=\"squid\"\r\n\r\n", kProxyAuthBasic},
      {"http/1.0 407 x\r\nproxy-authenticate: ntlm\r\nproxy-authenticate: basic realm=x\r\n\r\n",
       kProxyAuthBasic},
      {"http/1.0 407 x\r\nproxy-authenticate: ntlm\r\n\r\n", kProxyAuthLibrary},
      {"http/1.0 407 x\r\nproxy-authenticate: negotiate\r\nx-basic: yes\r\n\r\n", kProxyAuthLibrary},
      {"http/1.0 407 x\r\nwww-authenticate: basic\r\n\r\n", kProxyAuthLibrary},
      {"proxy-authenticate: basic", kProxyAuthBasic},  // the last line needs no CR LF
      {"", kProxyAuthLibrary},
  };
  for (const auto& c : kCases) EXPECT_EQ(NoteProxyAuthenticate(c.headers), c.auth) << c.headers;
}

// A successful attempt gives 0. Failing to connect or a broken connection gives 0x20000004
// whatever the status. A 407 gives 0x20000005 only through an HTTP proxy or system settings, and
// 93 gives it in both modes shown. 91, 92 and 500 to 599 give 0x20000004, and any other status
// gives 0x20000006. Start and local failures pass their status through as the code.
TEST(SetupCode, LastAttemptToSetupErrorCode) {
  // Rows that omit the mode test the HTTP proxy mode.
  const struct { int result; uint32_t status; uint32_t code; int mode = kConnectionHttpProxy; } kCases[] = {
      {kAttemptOk, 200, 0},
      {kAttemptCannotConnect, 10061, 0x20000004},
      {kAttemptBroken, 10054, 0x20000004},
      {kAttemptStatusError, 407, 0x20000005},
      {kAttemptStatusError, 407, 0x20000005, kConnectionSystemSettings},
      // No HTTP proxy stands between: the server's own 407 is an ordinary error.
      {kAttemptStatusError, 407, 0x20000006, kConnectionDirect},
      {kAttemptStatusError, 407, 0x20000006, kConnectionNotChosen},
      {kAttemptStatusError, 407, 0x20000006, kConnectionSocks4Proxy},
      {kAttemptStatusError, 93, 0x20000005, kConnectionSocks4Proxy},
      {kAttemptStatusError, 93, 0x20000005},
      {kAttemptStatusError, 91, 0x20000004},
      {kAttemptStatusError, 92, 0x20000004},
      {kAttemptStatusError, 500, 0x20000004},
      {kAttemptStatusError, 599, 0x20000004},
      {kAttemptStatusError, 600, 0x20000006},
      {kAttemptStatusError, 499, 0x20000006},
      {kAttemptStatusError, 404, 0x20000006},
      {kAttemptStatusError, 302, 0x20000006},
      {kAttemptStartFailed, 126, 126},
      {kAttemptLocalFailure, 112, 112},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(SetupCodeForAttempt(c.result, c.status, c.mode), c.code)
        << c.result << " " << c.status << " " << c.mode;
}

// A port of 0 becomes 8080 for an HTTP proxy and 1080 for SOCKS 4. System settings and direct keep
// the old host and port, and so does a null host. Not chosen stores a given host with port 0 as it
// is. Authentication resets to none, except under system settings, where it becomes the library's.
TEST(ProxySettings, SetProxyRules) {
  const struct {
    int mode;
    const char* host;
    int port;
    const char* stored_host;
    int stored_port;
    int auth;
  } kCases[] = {
      {kConnectionHttpProxy, "proxy", 0, "proxy", 8080, kProxyAuthNone},
      {kConnectionSocks4Proxy, "socks", 0, "socks", 1080, kProxyAuthNone},
      {kConnectionHttpProxy, "proxy", 3128, "proxy", 3128, kProxyAuthNone},
      {kConnectionSystemSettings, "other", 9, "old", 7, kProxyAuthLibrary},
      {kConnectionDirect, "other", 9, "old", 7, kProxyAuthNone},
      {kConnectionHttpProxy, nullptr, 9, "old", 7, kProxyAuthNone},
      {kConnectionSocks4Proxy, nullptr, 9, "old", 7, kProxyAuthNone},
      {kConnectionNotChosen, "given", 0, "given", 0, kProxyAuthNone},
      {kConnectionNotChosen, nullptr, 5, "old", 7, kProxyAuthNone},
  };
  for (const auto& c : kCases) {
    ProxyState state;
    state.host = "old";
    state.port = 7;
    state.auth = kProxyAuthBasic;  // every SetProxy starts the authentication over
    // A null log is passed, so these cases check only the stored state.
    state.SetProxy(c.mode, c.host, c.port, nullptr);
    EXPECT_EQ(state.mode, c.mode);
    EXPECT_EQ(state.host, c.stored_host) << c.mode;
    EXPECT_EQ(state.port, c.stored_port) << c.mode;
    EXPECT_EQ(state.auth, c.auth) << c.mode;
  }
}

// Each line starts with "SYNCER: " and is logged at the normal level in the internet category. The
// proxy line shows the port after the 8080 default is applied. Type and Auth carry the mode and
// the authentication as numbers. The user name is shown with the password masked.
TEST(ProxySettings, LogsTheProxyButNeverThePassword) {
  SetupLog log;
  ProxyState state;
  state.SetCredentials("alice", "s3cret");
  // SetCredentials builds the Basic text from the user name and password when they are set, ahead
  // of any SetProxy.
  EXPECT_EQ(state.basic, "YWxpY2U6czNjcmV0");
  state.SetProxy(kConnectionHttpProxy, "proxy.lan", 0, &log);
  std::vector<std::string> lines;
  for (const LogEntry& entry : log.entries()) {
    lines.push_back(entry.text);
    EXPECT_EQ(entry.level, lvl::nrm);
    EXPECT_EQ(entry.category, cat::internet);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"SYNCER: Proxy proxy.lan:8080", "SYNCER: Type: 2",
                                             "SYNCER: Auth: 0", "SYNCER: Proxy l/p: alice/***"}));

  // Without a proxy host or a user name only the mode and authentication are logged.
  SetupLog quiet;
  ProxyState bare;
  bare.SetCredentials(nullptr, nullptr);
  EXPECT_EQ(bare.basic, "Og==");  // empty credentials still make a Basic text
  bare.SetProxy(kConnectionSystemSettings, nullptr, 0, &quiet);
  ASSERT_EQ(quiet.entries().size(), 2u);
  EXPECT_EQ(quiet.entries()[0].text, "SYNCER: Type: 1");
  EXPECT_EQ(quiet.entries()[1].text, "SYNCER: Auth: 2");
}

// The idle time restarts with every byte; the deadline does not; both across the tick count's
// wrap after 49 days.
TEST(RequestClock, IdleTimeAndDeadlineWhicheverEndsFirst) {
  // The second start lies 256 ticks before the 32-bit wrap, so every later time in the loop wraps
  // and has to be measured in unsigned differences.
  for (uint32_t start : {0u, 0xFFFFFF00u}) {
    RequestClock clock;
    // Start takes the current tick, the idle allowance (1000) and the overall deadline (2500).
    // Left is the smaller of the idle time left since the last byte and the time left to the
    // deadline, and 0 once either has run out.
    clock.Start(start, 1000, 2500);
    EXPECT_EQ(clock.Left(start), 1000u) << start;
    EXPECT_EQ(clock.Left(start + 999), 1u) << start;
    EXPECT_EQ(clock.Left(start + 1000), 0u) << start;  // idle too long
    clock.Moved(start + 900);
    // The last byte came at 900, so 1000 - 100 = 900 of idle time is left, while the deadline
    // still has 1500.
    EXPECT_EQ(clock.Left(start + 1000), 900u) << start;
    clock.Moved(start + 1800);
    // Idle left is 1000 - 200 = 800 and the deadline left is 2500 - 2000 = 500, so 500.
    EXPECT_EQ(clock.Left(start + 2000), 500u) << start;  // the deadline is nearer
    clock.Moved(start + 2499);
    EXPECT_EQ(clock.Left(start + 2500), 0u) << start;  // past the deadline, however busy
    EXPECT_EQ(clock.Left(start + 100000), 0u) << start;
  }
}

}  // namespace
}  // namespace vrq

namespace vrq {
namespace {

// A fast line grows the reads to the largest block in twofold steps; a slow one, or a line that
// slows down, goes back to reading what has arrived, so the display never waits long for a block.
TEST(ReadSize, FollowsHowFastTheLineGives) {
  constexpr uint32_t kLargest = 256 * 1024;
  // Each pair is (bytes got, milliseconds taken) for one read. A final size of 0 means the next
  // read takes whatever has arrived.
  const struct { const char* line; std::vector<std::pair<uint32_t, uint32_t>> reads; uint32_t size; } kCases[] = {
      {"nothing read yet", {}, 0},
      {"loopback: 8 KiB at once", {{8192, 0}}, 32 * 1024},
      {"loopback, four reads", {{8192, 0}, {32768, 0}, {65536, 0}, {131072, 1}}, kLargest},
      {"loopback, many reads stay at the largest", {{8192, 0}, {32768, 0}, {65536, 0}, {131072, 1}, {kLargest, 2}, {kLargest, 2}}, kLargest},
      {"modem: a packet every 0.7 s", {{1400, 700}, {1400, 700}, {1400, 700}}, 0},
      {"fast, then slows to 100 KiB/s", {{8192, 0}, {32768, 0}, {65536, 0}, {131072, 1}, {kLargest, 2560}}, 0},
      {"fast, then halves: reads shrink to a tenth of a second's worth", {{8192, 0}, {32768, 0}, {65536, 0}, {131072, 1}, {kLargest, 512}}, 50 * 1024},
  };
  for (const auto& c : kCases) {
    // Each case starts from a fresh ReadSize with a largest block of 256 KiB.
    ReadSize size(kLargest);
    for (const auto& [got, ms] : c.reads) size.Took(got, ms);
    EXPECT_EQ(size.size(), c.size) << c.line;
    // TakesWhatArrived is expected exactly when the size is 0.
    EXPECT_EQ(size.TakesWhatArrived(), c.size == 0) << c.line;
  }
}

}  // namespace
}  // namespace vrq
