// Writers on a disk that fills up: each one reports the failure and leaves nothing that could
// pass for a whole file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#include <random>

#include "packages/vpu_package.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::PathExists;
using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

// A full disk, simulated by a file-size limit: writes past `bytes` into any file fail with
// EFBIG (the signal that would end the process is ignored meanwhile).
class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
  bool ok_ = false;
};

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(FailedWrites, ExtractedPayloadIsRemovedAndItsDigestIsNotThePayloads) {
  TempFolder folder;
  const std::string package = folder.File("setup_rx_pro-1.vpu"), out = folder.File("setup.exe");
  const std::string payload = RandomBytes(256 * 1024, 1);
  ASSERT_TRUE(SaveFullPackage(package, Bytes(payload), payload.size()));
  const Md5Digest whole = DigestBuffer(payload.data(), payload.size());

  Md5Digest digest{};
  std::string failure;
  uint32_t rc;
  {
    FullDisk disk(64 * 1024);
    ASSERT_TRUE(disk.ok());
    rc = ExtractPayloadToFile(package, out, &digest, &failure);
  }
  EXPECT_EQ(rc, 0x20000011u);
  EXPECT_EQ(failure, "write");
  EXPECT_FALSE(PathExists(out));
  EXPECT_NE(digest, whole);

  // With room on the disk the same call writes the whole payload and its digest.
  failure.clear();
  ASSERT_EQ(ExtractPayloadToFile(package, out, &digest, &failure), 0u);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(ReadWholeFile(out) == payload);
  EXPECT_EQ(digest, whole);
}

}  // namespace
}  // namespace vrq
#endif
