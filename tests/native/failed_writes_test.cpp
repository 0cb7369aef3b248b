// Writers on a disk that fills up: each one reports the failure and leaves nothing that could
// pass for a whole file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "config/setup_log.h"
#include "packages/package_rebuild.h"
#include "packages/vpu_package.h"
#include "publisher/dsa_sign.h"
#include "publisher/file_bytes.h"
#include "publisher/release.h"
#include "signature/file_signature.h"
#include "tests/native/demo_key.h"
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

TEST(FailedWrites, PackageSavesLeaveNoPackage) {
  TempFolder folder;
  const std::string full = folder.File("p.vpu"), diff_path = folder.File("d.vpu");
  const std::string random = RandomBytes(1 << 20, 7);
  DiffPackage diff;
  diff.difference.assign(random.begin(), random.end());
  bool saved_full, saved_diff;
  {
    FullDisk disk(64 * 1024);
    ASSERT_TRUE(disk.ok());
    saved_full = SaveFullPackage(full, Bytes(random), random.size());
    saved_diff = SaveDiffPackage(diff_path, diff);
  }
  EXPECT_FALSE(saved_full);
  EXPECT_FALSE(saved_diff);
  EXPECT_FALSE(PathExists(full));
  EXPECT_FALSE(PathExists(diff_path));
}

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

TEST(FailedWrites, TrailerThatDoesNotFitIsReported) {
  TempFolder folder;
  const std::string path = folder.File("p.vpu");
  WriteWholeFile(path, std::string(1000, 'p'));
  const uint8_t signature[40] = {1, 2, 3};
  bool appended;
  {
    FullDisk disk(1020);  // room for 20 of the 48 bytes
    ASSERT_TRUE(disk.ok());
    appended = AppendFileSignature(path, signature);
  }
  EXPECT_FALSE(appended);
  EXPECT_TRUE(AppendFileSignature(path, signature));
}

// A rebuild writes the old payload inflated beside the new package, then the new package: a
// disk too small for either fails the rebuild and leaves neither file. The new payload is the
// old one and as much again of new random bytes, so that its package is the larger file.
TEST(FailedWrites, RebuildOnAFullDiskLeavesNoFiles) {
  TempFolder folder;
  const std::string old_payload = RandomBytes(256 * 1024, 3);
  const std::string new_payload = old_payload + RandomBytes(256 * 1024, 4);
  ASSERT_TRUE(SaveFullPackage(folder.File("old.vpu"), Bytes(old_payload), old_payload.size()));
  ASSERT_TRUE(SaveFullPackage(folder.File("publisher.vpu"), Bytes(new_payload), new_payload.size()));
  ASSERT_EQ(AppendTrailer(folder.File("old.vpu"), test::DemoKey()), "");
  ASSERT_EQ(AppendTrailer(folder.File("publisher.vpu"), test::DemoKey()), "");
  FileSignature signature;
  ASSERT_TRUE(ReadFileSignature(folder.File("publisher.vpu"), &signature));
  DiffPackage diff;
  diff.old_length = static_cast<uint32_t>(old_payload.size());
  diff.new_length = static_cast<uint32_t>(new_payload.size());
  std::copy(signature.field, signature.field + 40, diff.signature);
  const std::string literal = new_payload.substr(old_payload.size());
  // Copy the old payload whole, then the new bytes as one literal.
  auto varint = [&](uint32_t v) {
    do {
      diff.difference.push_back(static_cast<uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
      v >>= 7;
    } while (v);
  };
  varint(static_cast<uint32_t>(old_payload.size()) << 2 | 3);
  varint(static_cast<uint32_t>(literal.size()) << 2);
  diff.difference.insert(diff.difference.end(), literal.begin(), literal.end());
  varint(0);
  ASSERT_TRUE(SaveDiffPackage(folder.File("d.vpu"), diff));
  ASSERT_GT(ReadWholeFile(folder.File("publisher.vpu")).size(), 384u * 1024);

  const struct { const char* name; rlim_t room; std::vector<bool> busy; } kCases[] = {
      {"no room for the old payload", 128 * 1024, {}},
      {"room for the old payload, not for the new package", 384 * 1024, {true, false}},
  };
  for (const auto& c : kCases) {
    std::vector<bool> busy;
    RebuildProgress progress;
    progress.saving = [&](bool on) { busy.push_back(on); };
    bool rebuilt;
    {
      FullDisk disk(c.room);
      ASSERT_TRUE(disk.ok());
      rebuilt = RebuildFullPackage(folder.File("old.vpu"), folder.File("d.vpu"), folder.File("new.vpu"), progress);
    }
    EXPECT_FALSE(rebuilt) << c.name;
    EXPECT_EQ(busy, c.busy) << c.name;
    EXPECT_FALSE(PathExists(folder.File("new.vpu"))) << c.name;
    EXPECT_EQ(test::TemporaryRebuildFiles(folder.path()), std::vector<std::string>()) << c.name;
  }
  ASSERT_TRUE(RebuildFullPackage(folder.File("old.vpu"), folder.File("d.vpu"), folder.File("new.vpu")));
  EXPECT_TRUE(ReadWholeFile(folder.File("new.vpu")) == ReadWholeFile(folder.File("publisher.vpu")));
}

// The publisher's three blocks: a block that does not fit is reported, and the file is left as
// it was rather than with half a block at its end.
TEST(FailedWrites, PublisherBlocksThatDoNotFitLeaveTheFileAsItWas) {
  TempFolder folder;
  const struct {
    const char* name;
    std::string (*append)(const std::string& path);
  } kCases[] = {
      {"trailer", [](const std::string& path) { return AppendTrailer(path, test::DemoKey()); }},
      {"text signature", [](const std::string& path) { return AppendTextSignature(path, test::DemoKey()); }},
      {"digest", [](const std::string& path) { return AppendDigestBlock(path, ""); }},
  };
  const std::string content(1000, 't');
  for (const auto& c : kCases) {
    const std::string path = folder.File("servers.def");
    WriteWholeFile(path, content);
    std::string error;
    {
      FullDisk disk(content.size() + 30);
      ASSERT_TRUE(disk.ok());
      error = c.append(path);
    }
    EXPECT_EQ(error, "cannot write " + path) << c.name;
    EXPECT_TRUE(ReadWholeFile(path) == content) << c.name;
    EXPECT_EQ(c.append(path), "") << c.name;  // the same call with room to spare
  }
}

TEST(FailedWrites, PublisherFilesThatDoNotFitAreRemoved) {
  TempFolder folder;
  const std::string path = folder.File("payload.bin");
  const std::string bytes = RandomBytes(4096, 2);
  bool written;
  {
    FullDisk disk(1024);
    ASSERT_TRUE(disk.ok());
    written = WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  EXPECT_FALSE(written);
  EXPECT_FALSE(PathExists(path));
}

// The private key file is the larger one: a disk with room for the public one only.
TEST(FailedWrites, KeyPairThatDoesNotFitLeavesNeitherFile) {
  TempFolder folder;
  std::filesystem::create_directory(folder.File("sized"));
  std::filesystem::create_directory(folder.File("keys"));
  ASSERT_EQ(WriteKeyFiles(folder.File("sized"), test::DemoKey(), "key"), "");
  const auto public_size = ReadWholeFile(folder.File("sized/public.key")).size();
  ASSERT_GT(ReadWholeFile(folder.File("sized/private.key")).size(), public_size + 10);

  std::string error;
  {
    FullDisk disk(public_size + 10);
    ASSERT_TRUE(disk.ok());
    error = WriteKeyFiles(folder.File("keys"), test::DemoKey(), "key");
  }
  EXPECT_EQ(error, "cannot write " + folder.File("keys/private.key"));
  EXPECT_FALSE(PathExists(folder.File("keys/public.key")));
  EXPECT_FALSE(PathExists(folder.File("keys/private.key")));
}

// A release whose servers.def is its largest file, on a disk too small for it.
TEST(FailedWrites, ReleaseWhoseServerListDoesNotFitFails) {
  TempFolder release, server;
  std::string ini = "[release]\ntime=1700000000\n[mirrors]\nmirror1=http://127.0.0.1:8081/u\n[servers]\n";
  for (int i = 0; i < 40; ++i) ini += "main" + std::to_string(i) + "=http://127.0.0.1:8080/update\n";
  WriteWholeFile(release.File("release.ini"), ini);
  std::string error;
  {
    FullDisk disk(1024);
    ASSERT_TRUE(disk.ok());
    error = BuildRelease(release.path(), server.path(), test::DemoKey());
  }
  EXPECT_EQ(error, "cannot write " + server.File("servers.def"));
  ASSERT_EQ(BuildRelease(release.path(), server.path(), test::DemoKey()), "");
  EXPECT_GT(ReadWholeFile(server.File("servers.def")).size(), 1024u);
}

// A log trimmed on a disk with room for its first run only: the untrimmed log stays whole and
// nothing is left beside it.
TEST(FailedWrites, LogTrimmingOnAFullDiskKeepsTheWholeLog) {
  TempFolder folder;
  const std::string path = folder.File("SetupDbg.log");
  std::string content;
  size_t starts[4];
  for (int run = 0; run < 4; ++run) {
    starts[run] = content.size();
    content += "10:00:00 min/gen  Started: 01.01.2024, 10:00:00\r\n";
    while (content.size() < 20000u * (run + 1)) content += "10:00:01 dbg/gen  " + std::string(60, '.') + "\r\n";
  }
  WriteWholeFile(path, content);
  SetupLog log;
  log.set_max_size(30000);
  log.set_min_size(25000);  // keeps the first and the last run: 40 000 bytes
  // A continuous flush with nothing at the file's level appends nothing, then trims.
  log.StartContinuous(path, lvl::min, kLogFormatText, 1000);
  log.Log(lvl::dbg, cat::general, "below the file's level");
  uint32_t rc;
  {
    FullDisk disk(30000);
    ASSERT_TRUE(disk.ok());
    rc = log.SaveTo(path, lvl::min, kLogFormatText);
  }
  EXPECT_EQ(rc, 0u);
  EXPECT_TRUE(ReadWholeFile(path) == content);
  EXPECT_FALSE(PathExists(path + ".trim"));

  ASSERT_EQ(log.SaveTo(path, lvl::min, kLogFormatText), 0u);  // with room it trims
  EXPECT_TRUE(ReadWholeFile(path) == content.substr(0, starts[1]) + content.substr(starts[3]));
}

}  // namespace
}  // namespace vrq
#endif
