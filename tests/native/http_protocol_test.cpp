// The transport's wire texts and rules without a network: URL split and routes, request texts,
// SOCKS 4 bytes, the choice of proxy authentication, the mapping to setup error codes, the proxy
// settings rules and the response reader fed in every chunking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "network/connection_settings.h"
#include "network/http_protocol.h"
#include "network/http_response.h"
#include "network/proxy_state.h"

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
    const SocketRoute route = RouteSocketRequest(c.mode, "http://h:81/f.vpu", "p", 1);
    EXPECT_EQ(GetRequestText(route, c.mode, c.auth, c.basic), c.text) << c.mode << " " << c.auth;
  }
}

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
  EXPECT_EQ(Socks4Request(8080, address, "user"),
            std::string("\x04\x01\x1f\x90\x7f\x00\x00\x01user\x00", 13));
  EXPECT_EQ(Socks4Request(80, address, ""), std::string("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9));
  // The reply's first byte is its version (0); the code is the second.
  const uint8_t granted[8] = {0, 90, 0x1f, 0x90, 127, 0, 0, 1};
  const uint8_t refused[8] = {4, 91, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Socks4ReplyCode(granted), kSocksGranted);
  EXPECT_EQ(Socks4ReplyCode(refused), 91u);
}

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

TEST(SetupCode, LastAttemptToSetupErrorCode) {
  const struct { int result; uint32_t status; uint32_t code; } kCases[] = {
      {kAttemptOk, 200, 0},
      {kAttemptCannotConnect, 10061, 0x20000004},
      {kAttemptBroken, 10054, 0x20000004},
      {kAttemptStatusError, 407, 0x20000005},
      {kAttemptStatusError, 93, 0x20000005},
      {kAttemptStatusError, 91, 0x20000004},
      {kAttemptStatusError, 92, 0x20000004},
      {kAttemptStatusError, 500, 0x20000004},
      {kAttemptStatusError, 599, 0x20000004},
      {kAttemptStatusError, 600, 0x20000006},
      {kAttemptStatusError, 499, 0x20000006},
      {kAttemptStatusError, 404, 0x20000006},
      {kAttemptStatusError, 302, 0x20000006},
      {kAttemptStatusError, 0, 0x20000006},  // headers that did not fit
      {kAttemptStartFailed, 126, 126},
      {kAttemptLocalFailure, 112, 112},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(SetupCodeForAttempt(c.result, c.status), c.code) << c.result << " " << c.status;
}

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
    state.SetProxy(c.mode, c.host, c.port, nullptr);
    EXPECT_EQ(state.mode, c.mode);
    EXPECT_EQ(state.host, c.stored_host) << c.mode;
    EXPECT_EQ(state.port, c.stored_port) << c.mode;
    EXPECT_EQ(state.auth, c.auth) << c.mode;
  }
}

TEST(ProxySettings, LogsTheProxyButNeverThePassword) {
  SetupLog log;
  ProxyState state;
  state.SetCredentials("alice", "s3cret");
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

// A stream that keeps what it is given and can refuse bytes after a limit.
class StringStream : public ByteStream {
 public:
  explicit StringStream(size_t limit = SIZE_MAX) : limit_(limit) {}
  bool Read(void*, size_t, size_t* done) override { *done = 0; return false; }
  bool Write(const void* buffer, size_t count, size_t* done) override {
    *done = 0;
    if (data.size() + count > limit_) return false;
    data.append(static_cast<const char*>(buffer), count);
    *done = count;
    return true;
  }
  uint8_t* ReadAlloc(size_t) override { return nullptr; }
  void FreeAlloc(uint8_t*) override {}
  bool Seek(int64_t, int) override { return false; }
  int64_t Position() const override { return static_cast<int64_t>(data.size()); }
  int64_t Size() const override { return static_cast<int64_t>(data.size()); }
  std::string data;

 private:
  size_t limit_;
};

struct Fed {
  ResponseReader::Step last = ResponseReader::kMore;
  uint32_t status = 0;
  std::string body;
  std::string headers;
  std::vector<std::string> calls;  // "code:value" of each progress call
  size_t receives = 0;
};

// Feeds `response` to a reader in receives of at most `chunk` bytes (and never more than it
// offers), then the peer's close when it still wants more.
Fed Feed(const std::string& response, size_t chunk, bool size_known, bool with_stream = true,
         int cancel_on_code = -100, size_t write_limit = SIZE_MAX) {
  Fed fed;
  StringStream stream(write_limit);
  ProgressCallback progress = [&](int code, int64_t value, const std::string&) {
    fed.calls.push_back(std::to_string(code) + ":" + std::to_string(value));
    return code == cancel_on_code ? kProgressCancel : 0;
  };
  ResponseReader reader(with_stream ? &stream : nullptr, &progress, size_known);
  size_t at = 0;
  while (fed.last == ResponseReader::kMore) {
    size_t n = std::min({chunk, reader.space_size(), response.size() - at});
    EXPECT_GT(reader.space_size(), 0u);
    EXPECT_LE(reader.space_size(), kBodyBlockSize);
    memcpy(reader.space(), response.data() + at, n);
    at += n;
    ++fed.receives;
    fed.last = reader.Received(n);  // 0 bytes: the peer closed
  }
  fed.status = reader.status();
  fed.body = stream.data;
  fed.headers = reader.proxy_headers();
  return fed;
}

TEST(ResponseReader, SameResultInEveryChunking) {
  const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 11\r\nServer: x\r\n\r\nhello world";
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{50}, size_t{8192}}) {
    const Fed fed = Feed(response, chunk, false);
    EXPECT_EQ(fed.last, ResponseReader::kEnd) << chunk;
    EXPECT_EQ(fed.status, 200u) << chunk;
    EXPECT_EQ(fed.body, "hello world") << chunk;
    ASSERT_FALSE(fed.calls.empty());
    EXPECT_EQ(fed.calls.front(), "0:11") << chunk;  // the content length, once
    EXPECT_EQ(fed.calls.back(), "1:11") << chunk;   // the running total ends at the size
    int64_t blocks = 0;
    for (const std::string& call : fed.calls)
      if (call.rfind("6:", 0) == 0) blocks += std::stoll(call.substr(2));
    EXPECT_EQ(blocks, 11) << chunk;
  }
}

TEST(ResponseReader, SizeCodesOnlyWhenTheSizeIsKnown) {
  const std::string unsized = "HTTP/1.0 200 OK\r\n\r\nabc";
  EXPECT_EQ(Feed(unsized, 100, false).calls, (std::vector<std::string>{"6:3"}));
  // The caller's expected size was reported: the running total follows each block.
  EXPECT_EQ(Feed(unsized, 100, true).calls, (std::vector<std::string>{"6:3", "1:3"}));
  // A content length of 0 does not make the size known.
  EXPECT_EQ(Feed("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nabc", 100, false).calls,
            (std::vector<std::string>{"6:3"}));
}

TEST(ResponseReader, BodiesOfOtherStatusesAreDroppedAndA407KeepsItsHeaders) {
  const struct { std::string response; uint32_t status; std::string body; std::string headers; } kCases[] = {
      {"HTTP/1.1 404 Not Found\r\n\r\nmissing", 404, "", ""},
      {"HTTP/1.0 302 Found\r\nLocation: http://x/\r\n\r\nmoved", 302, "", ""},
      {"HTTP/1.0 500 Oops\r\n\r\n", 500, "", ""},
      {"HTTP/1.0 407 Proxy Auth\r\nProxy-Authenticate: Basic realm=\"R\"\r\n\r\ndenied", 407, "",
       "http/1.0 407 proxy auth\r\nproxy-authenticate: basic realm=\"r\"\r\n"},
      {"HTTP/1.0  204 spaced\r\n\r\n", 204, "", ""},
      {"garbage\r\n\r\nbody", 0, "", ""},  // no space: no status
      {"HTTP/1.0 299 Edge\r\n\r\nok", 299, "ok", ""},
  };
  for (const auto& c : kCases) {
    const Fed fed = Feed(c.response, 5, false);
    EXPECT_EQ(fed.status, c.status) << c.response;
    EXPECT_EQ(fed.body, c.body) << c.response;
    EXPECT_EQ(fed.headers, c.headers) << c.response;
  }
}

TEST(ResponseReader, HeadersBeyondTheBufferLeaveNoStatus) {
  const std::string line = "X-Filler: " + std::string(90, 'a') + "\r\n";
  std::string big = "HTTP/1.0 200 OK\r\n";
  while (big.size() < 8192 + 100) big += line;
  big += "\r\nbody";
  for (size_t chunk : {size_t{1000}, size_t{8192}, size_t{100000}}) {
    const Fed fed = Feed(big, chunk, false);
    EXPECT_EQ(fed.last, ResponseReader::kEnd) << chunk;
    EXPECT_EQ(fed.status, 0u) << chunk;
    EXPECT_EQ(fed.body, "") << chunk;
  }
  // Headers whose blank line ends exactly at the buffer's end still count.
  std::string exact = "HTTP/1.0 200 OK\r\n";
  exact += "X: " + std::string(8192 - exact.size() - 3 - 4, 'b') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), 8192u);
  const Fed fed = Feed(exact + "tail", 8192, false);
  EXPECT_EQ(fed.status, 200u);
  EXPECT_EQ(fed.body, "tail");
  // One byte more and the blank line no longer fits.
  exact.insert(20, "c");
  EXPECT_EQ(Feed(exact + "tail", 8192, false).status, 0u);
}

TEST(ResponseReader, ZeroBytesInHeadersDoNotHideTheBlankLine) {
  static const char kBytes[] = "HTTP/1.0 200 OK\r\nX: a\0b\r\n\r\nxyz";
  const std::string response(kBytes, sizeof kBytes - 1);
  EXPECT_EQ(Feed(response, 4, false).body, "xyz");
}

TEST(ResponseReader, BodyLongerOrShorterThanItsLengthIsTakenAsItComes) {
  EXPECT_EQ(Feed("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", 2, false).body, "abcdef");
  EXPECT_EQ(Feed("HTTP/1.0 200 OK\r\nContent-Length: 30\r\n\r\nabc", 2, false).body, "abc");
}

TEST(ResponseReader, HeadersInAtMost8KiBReceivesThenTheBodyInBlocks) {
  std::string body(2 * kBodyBlockSize + 17, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  std::string headers = "HTTP/1.0 200 OK\r\nX: " + std::string(20000, 'h') + "\r\n\r\n";
  // Headers of 20000 bytes: the reader offers only 8192 bytes for them, and gives up.
  EXPECT_EQ(Feed(headers + body, SIZE_MAX, false).status, 0u);
  const Fed fed = Feed("HTTP/1.0 200 OK\r\n\r\n" + body, SIZE_MAX, false);
  EXPECT_EQ(fed.body, body);
  // One receive for the headers and the body's start, then whole blocks, then the close.
  EXPECT_EQ(fed.receives, 1u + 2u + 1u);
}

TEST(ResponseReader, CancelAndRefusedWrites) {
  const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nabcdef";
  EXPECT_EQ(Feed(response, 100, false, true, kProgressBlock).last, ResponseReader::kCancelled);
  EXPECT_EQ(Feed(response, 100, false, true, kProgressFileTotal).last, ResponseReader::kCancelled);
  EXPECT_EQ(Feed(response, 100, false, true, kProgressFileReceived).last, ResponseReader::kCancelled);
  const Fed refused = Feed(response, 3, false, true, -100, 2);
  EXPECT_EQ(refused.last, ResponseReader::kWriteFailed);
  // Without a stream the body is read and dropped, with no block reports.
  const Fed dropped = Feed(response, 3, false, false);
  EXPECT_EQ(dropped.last, ResponseReader::kEnd);
  EXPECT_EQ(dropped.status, 200u);
  EXPECT_EQ(dropped.calls, (std::vector<std::string>{"0:6"}));
}

}  // namespace
}  // namespace vrq
