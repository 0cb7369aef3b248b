// Another user's files at the names of the engine's working files: the transport's transfer
// file and the downloader's fetched file and stamp, planted in the run's temporary folder by the
// attacker program, which keeps them open for writing with full sharing and rewrites them
// through those handles once the fetch is over. The real transport and downloader fetch from
// nginx; the download must never land in a planted file, and the destination must hold what
// the server sent, also after the rewrite.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "config/setup_log.h"
#include "network/connection_settings.h"
#include "network/downloader.h"
#include "network/syncer.h"
#include "network/file_transport.h"
#include "publisher/dsa_sign.h"
#include "system/handles.h"
#include "tests/native/demo_key.h"
#include "tests/native/temp_folder.h"
#include "tests/win/planter.h"
#include "tests/win/test_surroundings.h"

namespace vrq {
namespace test {
namespace {

constexpr char kPlanted[] = "planted by another user\n";

enum class Fetch { kTransport, kEnsureFile, kStampedFile };

class WorkingFilesAttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Env("http_proxy").empty()) << "http_proxy must not be set for these tests";
    port_ = Env("VRQ_PEER_HTTP_PORT");
    ASSERT_FALSE(port_.empty()) << "run through tests/peers/with_peers.py";
  }

  // A file on the server, signed with a trailer; its bytes.
  std::string Serve(const std::string& name, const std::string& content) {
    const std::string path = WinePath(Env("VRQ_PEER_WWW") + "/" + name);
    EXPECT_TRUE(WriteWholeFile(path, content));
    EXPECT_EQ(AppendTrailer(path, DemoKey()), "");
    return ReadWholeFile(path);
  }
  std::string BaseUrl() const { return "http://127.0.0.1:" + port_; }

  std::string port_;
};

TEST_F(WorkingFilesAttackTest, PlantedWorkingFilesNeverGetTheDownload) {
  const struct {
    const char* description;
    Fetch fetch;
    std::vector<std::string> planted;
  } cases[] = {
      {"the transport's transfer file", Fetch::kTransport, {"dld1.tmp"}},
      {"the downloader's fetched file", Fetch::kEnsureFile, {"dld1.tmp", "onefile"}},
      {"the stamped fetch's stamp and file",
       Fetch::kStampedFile,
       {"dld1.tmp", "stamp.tmp", "onefile"}},
  };
  int count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    TempFolder temp, local;
    const std::string name =
        "attack-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count) + ".def";
    const std::string served = Serve(name, "[servers]\r\ncount=" + std::to_string(count) + "\r\n");
    EXPECT_TRUE(
        WriteWholeFile(WinePath(Env("VRQ_PEER_WWW") + "/" + name + ".stamp"), "1700000000"));
    const std::string destination = local.File(name);

    std::vector<std::string> arguments = {"files", temp.path()};
    arguments.insert(arguments.end(), c.planted.begin(), c.planted.end());
    Planter planter(arguments);
    ASSERT_TRUE(planter.Await("planted"));

    SetupLog log;
    Syncer transport(nullptr, &log);
    transport.set_transfer_folder(temp.path());
    transport.set_retry_pause_ms(10);
    transport.SetProxy(kConnectionDirect, nullptr, 0);
    Downloader downloader(log, transport);
    downloader.temp_folder = temp.path();
    downloader.wait = [](uint32_t) {};
    downloader.servers().random = [] { return 0; };
    downloader.servers().SetPriorities("main");
    downloader.servers().AddServer(kServersMain, ServerRecord{BaseUrl(), "nginx", "", true});
    ASSERT_TRUE(downloader.servers().SelectAny(false));

    uint32_t result = 1;
    switch (c.fetch) {
      case Fetch::kTransport:
        result = transport.GetFile(destination, BaseUrl() + "/" + name, -1);
        break;
      case Fetch::kEnsureFile:
        result = downloader.EnsureFile(destination, name, static_cast<int64_t>(served.size()),
                                       nullptr, 2);
        break;
      case Fetch::kStampedFile:
        result = downloader.GetNewerStampedFile(destination, name, 2, nullptr);
        break;
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(ReadWholeFile(destination), served);
    for (const std::string& file : c.planted)
      EXPECT_EQ(ReadWholeFile(temp.File(file)), kPlanted) << file << " got the download";

    // The attacker writes through the handles it kept: nothing of the fetch may change.
    planter.Signal("rewrite");
    ASSERT_TRUE(planter.Await("rewritten"));
    EXPECT_EQ(ReadWholeFile(destination), served);
  }
}

// A transport that leaves a writable handle on every file it fetches, as someone who opened the
// file between its transfer and its check would hold one.
class HandleKeepingTransport : public FileTransport {
 public:
  explicit HandleKeepingTransport(std::string folder) : folder_(std::move(folder)) {}
  using FileTransport::GetFile;
  uint32_t GetFile(const std::string& destination, const std::string& source, int64_t,
                   int64_t) override {
    const std::string name = source.substr(source.find_last_of('/') + 1);
    if (!CopyFileA((folder_ + "\\" + name).c_str(), destination.c_str(), FALSE))
      return GetLastError();
    held_.emplace_back(CreateFileA(destination.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return held_.back() ? 0 : GetLastError();
  }

 private:
  std::string folder_;
  std::vector<ScopedHandle> held_;
};

TEST(FetchedFileHeldForWriting, IsNeitherCheckedNorCopied) {
  TempFolder server, temp, local;
  const std::string served = server.File("servers.def");
  ASSERT_TRUE(WriteWholeFile(served, "[servers]\r\ncount=0\r\n"));
  ASSERT_EQ(AppendTrailer(served, DemoKey()), "");
  const int64_t size = static_cast<int64_t>(ReadWholeFile(served).size());
  SetupLog log;
  HandleKeepingTransport transport(server.path());
  Downloader downloader(log, transport);
  downloader.temp_folder = temp.path();
  downloader.wait = [](uint32_t) {};
  downloader.retries = 0;
  downloader.servers().SetPriorities("main");
  downloader.servers().AddServer(kServersMain, ServerRecord{"http://server", "server", "", true});
  ASSERT_TRUE(downloader.servers().SelectAny(false));
  const std::string destination = local.File("servers.def");

  EXPECT_EQ(downloader.EnsureFile(destination, "servers.def", size, nullptr, 2),
            static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(PathExists(destination));
}

}  // namespace
}  // namespace test
}  // namespace vrq
