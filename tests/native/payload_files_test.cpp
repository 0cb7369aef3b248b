// `rxpub pack` and `rxpub unpack` as functions: payload files into packages and back.
#include "publisher/payload_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "packages/vpu_package.h"
#include "tests/native/package_bytes.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::FullPackageBytes;
using test::PathExists;
using test::U32;
using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;


// Past the 1 MiB blocks both ways go in.
std::string Payload() {
  std::mt19937 rng(9);
  std::string s;
  while (s.size() < (5u << 19)) s += "line " + std::to_string(rng() % 100000) + (rng() % 3 ? "\n" : "\r\n");
  return s;
}

TEST(PayloadFiles, PackMakesCompress2sPackageAndUnpackGivesThePayloadBack) {
  TempFolder folder;
  for (const std::string& payload : {std::string(), std::string("x"), Payload()}) {
    SCOPED_TRACE(payload.size());
    ASSERT_TRUE(WriteWholeFile(folder.File("payload"), payload));
    ASSERT_EQ(PackPayloadFile(folder.File("payload"), folder.File("p.vpu")), "");
    EXPECT_TRUE(ReadWholeFile(folder.File("p.vpu")) == FullPackageBytes(payload));
    // A signed package unpacks the same: the trailer is never looked at.
    ASSERT_TRUE(WriteWholeFile(folder.File("signed.vpu"), ReadWholeFile(folder.File("p.vpu")) + std::string(40, '\1') + "VRQSignd"));
    ASSERT_EQ(UnpackPayloadFile(folder.File("signed.vpu"), folder.File("out")), "");
    EXPECT_TRUE(ReadWholeFile(folder.File("out")) == payload);
  }
}

// A package that does not inflate soundly to its end (the break found only after the first
// blocks were written) leaves the payload file as it was, and no partial file beside it.
TEST(PayloadFiles, UnpackOfABrokenPackageLeavesThePayloadFileAsItWas) {
  TempFolder folder;
  const std::string good = FullPackageBytes(Payload());
  std::string bad_check = good;
  bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
  const struct { const char* name; std::string package; } kCases[] = {
      {"a stream whose check fails", bad_check},
      {"a stream cut short", good.substr(0, good.size() - 1000)},
      {"a stated length one byte short", good.substr(0, 16) + U32(static_cast<uint32_t>(Payload().size()) - 1) + good.substr(20)},
      {"no package", std::string(kDiffPackageMagic, 16)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(folder.File("p.vpu"), c.package));
    ASSERT_TRUE(WriteWholeFile(folder.File("out"), "the earlier payload"));
    EXPECT_EQ(UnpackPayloadFile(folder.File("p.vpu"), folder.File("out")),
              folder.File("p.vpu") + " is not a sound full package");
    EXPECT_EQ(ReadWholeFile(folder.File("out")), "the earlier payload");
    EXPECT_FALSE(PathExists(folder.File("out.rxpub-partial")));
  }
  EXPECT_EQ(UnpackPayloadFile(folder.File("missing.vpu"), folder.File("out")),
            folder.File("missing.vpu") + " is not a sound full package");
  ASSERT_TRUE(WriteWholeFile(folder.File("p.vpu"), good));
  EXPECT_EQ(UnpackPayloadFile(folder.File("p.vpu"), folder.File("missing/out")),
            "cannot write " + folder.File("missing/out"));
}

TEST(PayloadFiles, PackOfWhatCannotBeReadOrWrittenLeavesNoPackage) {
  TempFolder folder;
  EXPECT_EQ(PackPayloadFile(folder.File("missing"), folder.File("p.vpu")), "cannot read " + folder.File("missing"));
  EXPECT_FALSE(PathExists(folder.File("p.vpu")));
  ASSERT_TRUE(WriteWholeFile(folder.File("payload"), "content"));
  EXPECT_EQ(PackPayloadFile(folder.File("payload"), folder.File("missing/p.vpu")),
            "cannot write " + folder.File("missing/p.vpu"));
#ifndef _WIN32
  // A folder opens like a file here, then fails to read.
  EXPECT_EQ(PackPayloadFile(folder.path(), folder.File("p.vpu")), "cannot read " + folder.path());
  EXPECT_FALSE(PathExists(folder.File("p.vpu")));
#endif
}

}  // namespace
}  // namespace vrq
