#include "packages/vpu_package.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "packages/inflating_reader.h"
#include "packages/package_limits.h"
#include "tests/native/memory_limit.h"
#include "tests/native/package_bytes.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::AsText;
using test::Compress2;
using test::FullPackageBytes;
using test::ReadWholeFile;
using test::TempFolder;
using test::U32;
using test::WriteWholeFile;


TEST(Md5, Rfc1321Vectors) {
  const struct { const char* text; const char* hex; } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(DigestHex(DigestBuffer(c.text, std::strlen(c.text))), c.hex) << c.text;
  // Fed in pieces that straddle the 64-byte blocks.
  const std::string text(1000, 'q');
  Md5 md5;
  for (size_t i = 0; i < text.size(); i += 37) md5.Update(text.data() + i, std::min<size_t>(37, text.size() - i));
  EXPECT_EQ(md5.Final(), DigestBuffer(text.data(), text.size()));
}

TEST(VpuPackage, SaveAndLoadFullPackage) {
  TempFolder folder;
  const std::string path = folder.File("p.vpu");
  std::string payload;
  for (int i = 0; i < 5000; ++i) payload += static_cast<char>(i * 7);
  ASSERT_TRUE(SaveFullPackage(path, reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
  const std::string file = ReadWholeFile(path);
  EXPECT_EQ(file.substr(0, 16), "VRQsetupFPkgFile");
  EXPECT_EQ(file.substr(16, 4), U32(payload.size()));

  std::vector<uint8_t> loaded;
  ASSERT_TRUE(LoadFullPackage(path, &loaded));
  EXPECT_EQ(AsText(loaded), payload);

  // A stored package carries its 48-byte signature trailer: readers never look at it.
  WriteWholeFile(path, file + std::string(40, '\x01') + "VRQSignd");
  ASSERT_TRUE(LoadFullPackage(path, &loaded));
  EXPECT_EQ(AsText(loaded), payload);

  std::vector<uint8_t> empty_loaded{1, 2};
  ASSERT_TRUE(SaveFullPackage(path, nullptr, 0));
  ASSERT_TRUE(LoadFullPackage(path, &empty_loaded));
  EXPECT_TRUE(empty_loaded.empty());
}

// Rebuilt packages must equal the publisher's byte for byte to carry its signature, so the
// saved stream must be compress2's at level 9 whatever its size (blocks of 1 MiB are streamed).
TEST(VpuPackage, SavedStreamIsCompress2sAndLoadsBack) {
  TempFolder folder;
  const std::string path = folder.File("p.vpu");
  std::string random(3 << 20, '\0'), mixed;
  uint32_t x = 1;
  for (char& c : random) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  for (int i = 0; i < 40000; ++i) mixed += "record " + std::to_string(i % 977) + random.substr(i * 13, 9);
  for (const std::string& payload : {std::string(), std::string("a"), random, mixed}) {
    ASSERT_TRUE(SaveFullPackage(path, reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    EXPECT_TRUE(ReadWholeFile(path) == FullPackageBytes(payload, payload.size())) << payload.size();
    std::vector<uint8_t> loaded;
    ASSERT_TRUE(LoadFullPackage(path, &loaded));
    EXPECT_TRUE(AsText(loaded) == payload) << payload.size();
  }
}

TEST(VpuPackage, StatedLengthBoundsTheInflation) {
  TempFolder folder;
  const std::string path = folder.File("p.vpu");
  std::vector<uint8_t> loaded;
  WriteWholeFile(path, FullPackageBytes("0123456789", 20));  // inflates to fewer bytes: fine
  ASSERT_TRUE(LoadFullPackage(path, &loaded));
  EXPECT_EQ(AsText(loaded), "0123456789");
  WriteWholeFile(path, FullPackageBytes("0123456789", 9));  // inflates to more: broken
  EXPECT_FALSE(LoadFullPackage(path, &loaded));

  // Streamed, only what zlib could honestly inflate the stream to bounds the stated length:
  // about 1032 times the stream and 64 bytes more. Beyond it nothing is inflated at all.
  const uint32_t stream_length = static_cast<uint32_t>(Compress2("0123456789").size());
  const struct { uint32_t stated; bool streams; } kCases[] = {
      {(stream_length + 64) * 1032, true},
      {(stream_length + 64) * 1032 + 1, false},
      {0xFFFFFFF0, false},
  };
  for (const auto& c : kCases) {
    WriteWholeFile(path, FullPackageBytes("0123456789", c.stated));
    std::string streamed;
    EXPECT_EQ(StreamFullPackage(path, [&](const uint8_t* data, size_t length) {
                streamed.append(reinterpret_cast<const char*>(data), length);
                return true;
              }),
              c.streams)
        << c.stated;
    EXPECT_EQ(streamed, c.streams ? "0123456789" : "") << c.stated;
  }
}

// Streams that end early may state more than they hold; a stated length beyond what a package
// may expand to is refused before it is allocated, and one that memory cannot hold fails the
// load instead of the program. Each stream is padded so that the inflation ratio allows it.
TEST(VpuPackage, StatedLengthsMemoryCannotHoldFailTheLoad) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and an address-space limit";
#else
  const std::string stream = Compress2("hello") + std::string(300 << 10, '\0');
  auto full = [&](uint32_t stated) {
    return std::string(kFullPackageMagic, 16) + U32(stated) + U32(stream.size()) + stream;
  };
  auto diff = [&](uint32_t stated) {
    return std::string(kDiffPackageMagic, 16) + U32(100) + U32(200) + std::string(40, '\x5A') + U32(stated) +
           U32(stream.size()) + stream;
  };
  constexpr bool kFull = true, kDiff = false;
  const struct { const char* name; bool full; uint32_t stated; bool end_at_failed_allocation; int ending; } kCases[] = {
      {"full, 16 MiB stated", kFull, 16 << 20, true, test::kCallAccepted},
      {"full, beyond the bound", kFull, kMaxHeldExpansion + 1, true, test::kCallRefused},
      {"differential, beyond the bound", kDiff, kMaxHeldExpansion + 1, true, test::kCallRefused},
      {"full, more than memory holds", kFull, 64 << 20, false, test::kCallRefused},
      {"differential, more than memory holds", kDiff, 64 << 20, false, test::kCallRefused},
  };
  TempFolder folder;
  const std::string path = folder.File("p.vpu");
  for (const auto& c : kCases) {
    WriteWholeFile(path, c.full ? full(c.stated) : diff(c.stated));
    const int ending = test::RunWithLittleMemory(
        [&] {
          std::vector<uint8_t> payload;
          DiffPackage package;
          const bool loaded = c.full ? LoadFullPackage(path, &payload) : LoadDiffPackage(path, &package);
          if (loaded && AsText(c.full ? payload : package.difference) != "hello") return int{test::kFirstCallerEnding};
          return int{loaded ? test::kCallAccepted : test::kCallRefused};
        },
        c.end_at_failed_allocation ? 128 << 20 : 16 << 20, c.end_at_failed_allocation);
    EXPECT_EQ(ending, c.ending) << c.name;
  }
#endif
}

TEST(VpuPackage, BrokenFilesFail) {
  TempFolder folder;
  const std::string path = folder.File("p.vpu");
  std::vector<uint8_t> loaded;
  DiffPackage diff;
  const std::string good = FullPackageBytes(std::string(3000, 'x') + "tail", 3004);
  const std::string kCases[] = {
      "",                                                        // empty
      good.substr(0, 10),                                        // inside the magic
      good.substr(0, good.size() - 3),                           // truncated stream
      test::DiffPackageBytes(100, 200, std::string(40, '\x5A'), "difference"),  // the other kind
      std::string(kFullPackageMagic, 16) + U32(0xFFFFFFF0) + U32(8) + "12345678",  // absurd length
      good.substr(0, 30) + std::string(good.size() - 30, '\xEE'),  // damaged stream
  };
  for (const std::string& bytes : kCases) {
    WriteWholeFile(path, bytes);
    EXPECT_FALSE(LoadFullPackage(path, &loaded)) << bytes.size();
    EXPECT_FALSE(StreamFullPackage(path, [](const uint8_t*, size_t) { return true; })) << bytes.size();
  }
  WriteWholeFile(path, good);
  EXPECT_FALSE(LoadDiffPackage(path, &diff));
  EXPECT_FALSE(LoadFullPackage(folder.File("missing.vpu"), &loaded));
}

// The streamed payload is the loaded one, in blocks small enough that memory stays flat, and a
// sink that refuses a block stops the inflation with a failure.
TEST(VpuPackage, StreamedPayloadIsTheLoadedOneInBoundedBlocks) {
  TempFolder folder;
  const std::string path = folder.File("p.vpu");
  std::string payload;
  for (int i = 0; payload.size() < (3u << 20) + 123; ++i) payload += "line " + std::to_string(i * 7919) + "\n";
  WriteWholeFile(path, FullPackageBytes(payload, payload.size()));
  std::string streamed;
  size_t largest = 0, blocks = 0;
  ASSERT_TRUE(StreamFullPackage(path, [&](const uint8_t* data, size_t length) {
    streamed.append(reinterpret_cast<const char*>(data), length);
    largest = std::max(largest, length);
    return ++blocks < 1000;
  }));
  EXPECT_TRUE(streamed == payload);
  EXPECT_LE(largest, size_t{1} << 20);
  size_t taken = 0;
  EXPECT_FALSE(StreamFullPackage(path, [&](const uint8_t*, size_t) { return ++taken < 2; }));
  EXPECT_EQ(taken, 2u);
}

// A reader is sound only once its stream has ended: never when it did not begin, however its
// Begin failed.
TEST(InflatingReader, IsSoundOnlyAtTheEndOfAStreamItBegan) {
  const std::string stream = Compress2("instructions");
  const std::string truncated = stream.substr(0, stream.size() - 2);
  const struct { const char* name; std::string bytes; uint32_t stated; bool begins; bool sound; } kCases[] = {
      {"a sound stream", stream, 12, true, true},
      {"a stream cut short", truncated, 12, false, false},  // fewer bytes than the stream states
      {"a stated length beyond the bound", stream, 13, false, false},
      {"never begun", "", 0, false, false},
  };
  for (const auto& c : kCases) {
    MemoryStream bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    InflatingReader reader;
    if (c.begins || c.bytes.size()) {
      EXPECT_EQ(reader.Begin(bytes, c.stated, static_cast<uint32_t>(stream.size()), 12), c.begins) << c.name;
    }
    EXPECT_EQ(reader.Finish(), c.sound) << c.name;
  }
}

TEST(VpuPackage, LoadDiffPackage) {
  TempFolder folder;
  const std::string path = folder.File("d.vpu");
  WriteWholeFile(path, test::DiffPackageBytes(100, 200, std::string(40, '\x5A'), "instructions") + std::string(48, '\0'));
  DiffPackage diff;
  ASSERT_TRUE(LoadDiffPackage(path, &diff));
  EXPECT_EQ(diff.old_length, 100u);
  EXPECT_EQ(diff.new_length, 200u);
  EXPECT_EQ(diff.signature[0], 0x5A);
  EXPECT_EQ(diff.signature[39], 0x5A);
  EXPECT_EQ(AsText(diff.difference), "instructions");
}

TEST(VpuPackage, FileNamesAreLowerCase) {
  EXPECT_EQ(FullPackageFileName("rx_pro_dll40A", 0x1f2), "rx_pro_dll40a-1f2.vpu");
  EXPECT_EQ(DiffPackageFileName("VPS", 0x502, 0x501), "vps-502-501.vpu");
}

// The comparison decides whether an installed file is rewritten: it must say "same" exactly when
// the package loads and its payload is the file, also past the first block of the inflation and
// when only the stream's own check (its last bytes) fails.
TEST(VpuPackage, PayloadMatchesFileOnlyForALoadablePackageOfThatContent) {
  TempFolder folder;
  std::string payload(2621440 + 7, '\0');
  uint32_t x = 7;
  for (char& c : payload) c = static_cast<char>((x = x * 1103515245 + 12345) >> 27);
  const std::string package = FullPackageBytes(payload, payload.size());
  std::string bad_check = package;
  bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
  std::string last_changed = payload, first_changed = payload;
  last_changed.back() = static_cast<char>(last_changed.back() ^ 1);
  first_changed[0] = static_cast<char>(first_changed[0] ^ 1);
  const struct {
    const char* description;
    std::string package;
    const char* file;  // null: no file
    std::string content;
    bool matches;
  } cases[] = {
      {"the payload", package, "f", payload, true},
      {"a signed package", package + std::string(40, '\x01') + "VRQSignd", "f", payload, true},
      {"a stated length above the payload's", FullPackageBytes(payload, payload.size() + 1), "f", payload, true},
      {"an empty payload", FullPackageBytes("", 0), "f", "", true},
      {"no file", package, nullptr, "", false},
      {"a byte short", package, "f", payload.substr(1), false},
      {"a byte more", package, "f", payload + "x", false},
      {"the last byte changed", package, "f", last_changed, false},
      {"the first byte changed", package, "f", first_changed, false},
      {"a file beside an empty payload", FullPackageBytes("", 0), "f", "x", false},
      {"a stated length below the payload's", FullPackageBytes(payload, payload.size() - 1), "f", payload, false},
      {"a stream cut short", package.substr(0, package.size() - 100), "f", payload, false},
      {"a stream whose check fails", bad_check, "f", payload, false},
      {"a differential package", test::DiffPackageBytes(100, 200, std::string(40, '\x5A'), payload), "f", payload, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string path = folder.File("p.vpu"), file = folder.File("f");
    WriteWholeFile(path, c.package);
    std::remove(file.c_str());
    if (c.file) WriteWholeFile(file, c.content);
    EXPECT_EQ(PayloadMatchesFile(path, file), c.matches);
    // The same verdict as loading the package whole and comparing.
    std::vector<uint8_t> loaded;
    EXPECT_EQ(c.matches, c.file && LoadFullPackage(path, &loaded) && AsText(loaded) == c.content);
  }
}

// Extraction streams the payload into the file, with the digest of what was written; a package
// that turns out broken only at the end of its stream leaves an installed file as it was.
TEST(VpuPackage, ExtractionWritesThePayloadOrLeavesTheFileAsItWas) {
  TempFolder folder;
  std::string payload;
  for (int i = 0; payload.size() < (5u << 19); ++i) payload += "resource " + std::to_string(i * 31) + "\n";
  const std::string package = FullPackageBytes(payload, payload.size());
  std::string bad_check = package;
  bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
  const struct { const char* name; std::string package; uint32_t rc; const char* failure; } kCases[] = {
      {"a sound package", package, 0, ""},
      {"a signed package", package + std::string(40, '\x01') + "VRQSignd", 0, ""},
      {"a stream whose check fails", bad_check, 0x20000011, "load"},
      {"a stream cut short", package.substr(0, package.size() - 100), 0x20000011, "load"},
      {"a differential package", test::DiffPackageBytes(100, 200, std::string(40, '\x5A'), payload), 0x20000011, "load"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File("p.vpu"), file = folder.File("installed.ovr");
    WriteWholeFile(path, c.package);
    WriteWholeFile(file, "the installed file");
    Md5Digest digest{};
    std::string failure;
    EXPECT_EQ(ExtractPayloadToFile(path, file, &digest, &failure), c.rc);
    EXPECT_EQ(failure, c.failure);
    if (c.rc == 0) {
      EXPECT_TRUE(ReadWholeFile(file) == payload);
      EXPECT_EQ(digest, DigestBuffer(payload.data(), payload.size()));
    } else {
      EXPECT_EQ(ReadWholeFile(file), "the installed file");
    }
  }
}

TEST(VpuPackage, DigestFileRange) {
  TempFolder folder;
  const std::string path = folder.File("f.bin");
  const std::string content = "0123456789abcdef";
  WriteWholeFile(path, content);
  const Md5Digest zero{};
  EXPECT_EQ(DigestFileRange(folder.File("missing"), 0, 0), zero);
  EXPECT_EQ(DigestFileRange(path, 0, 0), DigestBuffer(content.data(), 16));
  EXPECT_EQ(DigestFileRange(path, 2, 5), DigestBuffer("234", 3));
  EXPECT_EQ(DigestFileRange(path, 4, -2), DigestBuffer("456789abcd", 10));
  EXPECT_EQ(DigestFileRange(path, 0, 17), zero);  // beyond the end
  EXPECT_EQ(DigestFileRange(path, 5, 4), zero);
  EXPECT_EQ(DigestFileRange(path, -1, 4), zero);
}

TEST(ByteStreams, ReadersAndChunks) {
  // DATA, an unknown tag, then NAME; the reader of DATA takes only 2 of its 6 bytes.
  const std::string bytes = std::string("DATA") + U32(6) + "abcdef" + "ZZZZ" + U32(3) + "xyz" +
                            "NAME" + U32(2) + "ok";
  MemoryStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ChunkReader reader(stream, stream.Size());
  Chunk chunk;
  ASSERT_TRUE(reader.Next(&chunk));
  EXPECT_EQ(chunk.tag, ChunkTag("DATA"));
  uint16_t two = 0;
  ASSERT_TRUE(stream.ReadU16(&two));
  EXPECT_EQ(two, 'a' | 'b' << 8);
  ASSERT_TRUE(reader.Next(&chunk));
  EXPECT_EQ(chunk.tag, ChunkTag("ZZZZ"));
  ASSERT_TRUE(reader.Next(&chunk));
  EXPECT_EQ(chunk.tag, ChunkTag("NAME"));
  char name[2];
  ASSERT_TRUE(stream.ReadExact(name, 2));
  EXPECT_EQ(std::string(name, 2), "ok");
  EXPECT_FALSE(reader.Next(&chunk));
  EXPECT_FALSE(reader.malformed());

  const std::string overlong = std::string("DATA") + U32(100) + "abc";
  MemoryStream bad(reinterpret_cast<const uint8_t*>(overlong.data()), overlong.size());
  ChunkReader bad_reader(bad, bad.Size());
  EXPECT_FALSE(bad_reader.Next(&chunk));
  EXPECT_TRUE(bad_reader.malformed());
}

TEST(ByteStreams, VarintsAndMemoryBounds) {
  const uint8_t bytes[] = {0x05, 0xE5, 0x8E, 0x26, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  MemoryStream stream(bytes, sizeof bytes);
  uint32_t v = 0;
  ASSERT_TRUE(stream.ReadVarint(&v));
  EXPECT_EQ(v, 5u);
  ASSERT_TRUE(stream.ReadVarint(&v));
  EXPECT_EQ(v, 624485u);
  ASSERT_TRUE(stream.ReadVarint(&v));  // five bytes at most, whatever the fifth says
  EXPECT_EQ(v, 0xFFFFFFFFu);
  EXPECT_EQ(stream.Position(), 9);
  EXPECT_EQ(stream.ReadAlloc(2), nullptr);
  EXPECT_NE(stream.ReadAlloc(1), nullptr);
  uint8_t byte;
  EXPECT_FALSE(stream.ReadU8(&byte));
  stream.Seek(100, kSeekSet);
  EXPECT_FALSE(stream.ReadU8(&byte));
}

TEST(ByteStreams, FileStreamErrorsAreWin32Codes) {
  TempFolder folder;
  FileStream stream;
  EXPECT_FALSE(stream.OpenRead(folder.File("missing")));
  EXPECT_EQ(stream.error(), 2u);
  ASSERT_TRUE(stream.Create(folder.File("x")));
  EXPECT_FALSE(stream.OpenRead(folder.File("x")));
  EXPECT_EQ(stream.error(), 6u);
}

}  // namespace
}  // namespace vrq
