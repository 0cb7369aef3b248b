#include "signature/file_signature.h"

#include <string>
using namespace std::string_literals;

#include <cryptopp/integer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "base/string_printf.h"
#include "engine/push_request.h"
#include "publisher/dsa_sign.h"
#include "signature/dsa_verify.h"
#include "signature/text_digest.h"
#include "base/hex_text.h"
#include "tests/native/demo_key.h"
#include "tests/native/memory_limit.h"
#include "tests/native/temp_folder.h"


namespace vrq {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

using test::DemoKey;

bool Verify(const std::string& path, int mode, const char* prefix = nullptr,
            const uint8_t* expected = nullptr) {
  return VerifyFileSignature(path, expected, mode, prefix);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

class FileSignatureTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = folder_.File(name);
    WriteWholeFile(path, content);
    return path;
  }
  TempFolder folder_;
};

TEST_F(FileSignatureTest, TrailerVerifiesAndAnyChangeBreaksIt) {
  const std::string content = "binary\0content\x01\x02 of a package"s;
  const std::string path = File("p.vpu", content);
  ASSERT_EQ(AppendTrailer(path, DemoKey()), "");
  const std::string signed_file = ReadWholeFile(path);
  ASSERT_EQ(signed_file.size(), content.size() + 48);
  EXPECT_EQ(signed_file.substr(signed_file.size() - 8), "VRQSignd");

  FileSignature found;
  ASSERT_TRUE(ReadFileSignature(path, &found));
  EXPECT_EQ(found.kind, kSignatureTrailer);
  EXPECT_EQ(found.signed_length, content.size());
  EXPECT_TRUE(Verify(path, 1));
  EXPECT_TRUE(Verify(path, 2));
  EXPECT_FALSE(Verify(path, 3));  // mode 3 wants a digest block
  EXPECT_TRUE(Verify(path, 2, nullptr, found.field));
  uint8_t other[40];
  std::memcpy(other, found.field, 40);
  other[39] ^= 1;
  EXPECT_FALSE(Verify(path, 2, nullptr, other));

  for (size_t i : {size_t{0}, content.size() / 2, content.size() - 1, content.size() + 5}) {
    std::string tampered = signed_file;
    tampered[i] ^= 0x20;
    WriteWholeFile(path, tampered);
    EXPECT_FALSE(Verify(path, 2)) << "byte " << i;
  }
}

TEST_F(FileSignatureTest, ModeZeroAndMissingFiles) {
  EXPECT_TRUE(Verify(folder_.File("missing"), 0));
  EXPECT_FALSE(Verify(folder_.File("missing"), 2));
  EXPECT_FALSE(Verify(File("short", "VRQSignd"), 1));
  EXPECT_FALSE(Verify(File("plain", std::string(200, 'x')), 1));
}

TEST_F(FileSignatureTest, TextSignatureSurvivesLineEndsAndTabs) {
  const std::string text = "[Servers]\r\nmain=http://a.example/\tupdate\r\nmirror=b\r\n";
  const std::string path = File("servers.def", text);
  ASSERT_EQ(AppendTextSignature(path, DemoKey()), "");
  FileSignature found;
  ASSERT_TRUE(ReadFileSignature(path, &found));
  EXPECT_EQ(found.kind, kSignatureText);
  EXPECT_TRUE(Verify(path, 2));
  EXPECT_FALSE(Verify(path, 3));

  const std::string signed_text = ReadWholeFile(path);
  WriteWholeFile(path, Replace(Replace(signed_text, "\r\n", "\n"), "\t", ""));
  EXPECT_TRUE(Verify(path, 2));
  WriteWholeFile(path, signed_text + "\r\n\r\n");
  EXPECT_TRUE(Verify(path, 2));
  WriteWholeFile(path, Replace(signed_text, "mirror=b", "mirror=c"));
  EXPECT_FALSE(Verify(path, 2));
  // Either case of hexadecimal digits.
  const size_t digits = signed_text.find("VRQSignA") + 8;
  std::string lower = signed_text;
  for (size_t i = digits; i < digits + 80; ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
  WriteWholeFile(path, lower);
  EXPECT_TRUE(Verify(path, 2));
}

TEST_F(FileSignatureTest, TextBlockSearchStopsAfterOneHundredPositions) {
  const std::string path = File("t.txt", "some text\r\n");
  ASSERT_EQ(AppendTextSignature(path, DemoKey(), ""), "");
  const std::string signed_text = ReadWholeFile(path);
  // The closing marker at size - 107 is the last position tried.
  WriteWholeFile(path, signed_text + std::string(99, ' '));
  EXPECT_TRUE(Verify(path, 2));
  WriteWholeFile(path, signed_text + std::string(100, ' '));
  EXPECT_FALSE(Verify(path, 2));
}

TEST_F(FileSignatureTest, DigestBlocksAndCommentLines) {
  const std::string text = ";first line\r\nkey=value\r\n; a comment\r\nother=1\r\n";
  const std::string path = File("addfiles.def", text);
  ASSERT_EQ(AppendDigestBlock(path, ";"), "");
  FileSignature found;
  ASSERT_TRUE(ReadFileSignature(path, &found));
  EXPECT_EQ(found.kind, kSignatureDigest);
  EXPECT_TRUE(Verify(path, 3, ";"));
  EXPECT_TRUE(Verify(path, 1, ";"));
  EXPECT_FALSE(Verify(path, 2, ";"));  // mode 2 wants DSA
  EXPECT_FALSE(Verify(path, 3));       // the printable digest differs from the filtered one

  const std::string signed_text = ReadWholeFile(path);
  WriteWholeFile(path, Replace(signed_text, "; a comment", "; another comment\r\n;more"));
  EXPECT_TRUE(Verify(path, 3, ";"));
  WriteWholeFile(path, Replace(signed_text, "other=1\r\n", "other=1\r\n\r\n"));
  EXPECT_TRUE(Verify(path, 3, ";"));
  WriteWholeFile(path, Replace(signed_text, "other=1", "other=2"));
  EXPECT_FALSE(Verify(path, 3, ";"));
}

TEST(TextDigests, TheFirstLineLosesItsFirstByte) {
  const std::string plain = "abc\r\ndef";
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(plain.data());
  EXPECT_EQ(DigestFiltered(bytes, plain.size(), ";"), DigestBuffer("bcdef", 5));
  const std::string with_comment = "abc\r\n;xx\r\ndef";
  EXPECT_EQ(DigestFiltered(reinterpret_cast<const uint8_t*>(with_comment.data()), with_comment.size(), ";"),
            DigestBuffer("bcdef", 5));
  // A comment prefix at the very start is judged from the second byte: ";;x" is a comment.
  const std::string first = ";;x\r\nab";
  EXPECT_EQ(DigestFiltered(reinterpret_cast<const uint8_t*>(first.data()), first.size(), ";"),
            DigestBuffer("ab", 2));
  EXPECT_EQ(DigestPrintable(reinterpret_cast<const uint8_t*>("a\tb\r\n\x80\x7f"), 7),
            DigestBuffer("ab\x7f", 3));
}

// Printable lines of exactly `length` bytes; ";" lines stand for comments.
std::string TextOfLength(size_t length) {
  std::string text;
  text.reserve(length);
  for (int line = 0; text.size() < length; ++line)
    text += (line % 7 == 0 ? ";comment " : "name=value ") + std::to_string(line) + "\r\n";
  text.resize(length);
  return text;
}

// The blocks built here from the digests themselves, not by the publisher's writer, which
// refuses to cover more than the limit.
std::string TextSignatureBlockFor(const std::string& content) {
  uint8_t signature[40];
  SignDigest(DemoKey(), DigestPrintable(reinterpret_cast<const uint8_t*>(content.data()), content.size()),
             signature);
  return "VRQSignA" + BytesToHex(signature, 40, true) + "VRQSignA\r\n";
}

std::string DigestBlockFor(const std::string& content, const std::string& prefix) {
  const Md5Digest digest =
      DigestFiltered(reinterpret_cast<const uint8_t*>(content.data()), content.size(), prefix);
  return "VRQ_MD5a" + BytesToHex(digest.data(), 16, true) + "VRQ_MD5a\r\n";
}

TEST_F(FileSignatureTest, TextKindsCoverAtMostTheirLimit) {
  for (const uint64_t length : {kTextSignedContentLimit, kTextSignedContentLimit + 1}) {
    const bool within = length <= kTextSignedContentLimit;
    const std::string content = TextOfLength(static_cast<size_t>(length));
    const std::string text = File("servers.def", content + TextSignatureBlockFor(content));
    EXPECT_EQ(Verify(text, 2), within) << length;
    EXPECT_EQ(VerifyFileSignatureReduced(text), within) << length;
    const std::string digest = File("addfiles.def", content + DigestBlockFor(content, ";"));
    EXPECT_EQ(Verify(digest, 3, ";"), within) << length;

    // The publisher signs nothing a client would refuse.
    for (const bool digest_block : {false, true}) {
      const std::string unsigned_text = File("list.def", content);
      EXPECT_EQ((digest_block ? AppendDigestBlock(unsigned_text, ";") : AppendTextSignature(unsigned_text, DemoKey()))
                    .empty(),
                within)
          << length << (digest_block ? " digest block" : " text signature");
      if (!within) {
        EXPECT_TRUE(ReadWholeFile(unsigned_text) == content) << "nothing appended";
      }
    }
  }
}

// A text kind in front of 600 MiB: refused before any of it is read, with 64 MiB to spare.
TEST_F(FileSignatureTest, LargeTextSignedFilesAreRefusedUnread) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and an address-space limit";
#else
  constexpr int64_t kLength = 600ll << 20;
  const struct {
    const char* kind;
    std::string block;
  } kBlocks[] = {
      {"text signature", "VRQSignA" + std::string(80, 'A') + "VRQSignA\r\n"},
      {"digest block", "VRQ_MD5a" + std::string(32, 'A') + "VRQ_MD5a\r\n"},
  };
  for (const auto& b : kBlocks) {
    const std::string path = folder_.File("large.def");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.seekp(kLength);  // a sparse file: no disk needed for the hole
      out << b.block;
      ASSERT_TRUE(out.good()) << b.kind;
    }
    FileSignature found;
    ASSERT_TRUE(ReadFileSignature(path, &found)) << b.kind;
    ASSERT_EQ(found.signed_length, static_cast<uint64_t>(kLength)) << b.kind;

    const struct {
      const char* check;
      std::function<bool()> verify;
    } kChecks[] = {
        {"any kind", [&] { return Verify(path, 1); }},
        {"any kind, comment lines", [&] { return Verify(path, 1, ";"); }},
        {"DSA kinds", [&] { return Verify(path, 2); }},
        {"digest block", [&] { return Verify(path, 3, ";"); }},
        {"the service's check", [&] { return VerifyFileSignatureReduced(path); }},
    };
    for (const auto& c : kChecks)
      EXPECT_EQ(test::RunWithLittleMemory(
                    [&] { return int{c.verify() ? test::kCallAccepted : test::kCallRefused}; }, 64ull << 20),
                test::kCallRefused)
          << b.kind << ", " << c.check;
  }
#endif
}

// A minimal PE image whose certificate table follows the signed content and `padding` zeros.
std::string SignedExecutable(int padding) {
  std::string image(0x200, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  const uint32_t header = 0x80;
  std::memcpy(&image[0x3C], &header, 4);
  std::memcpy(&image[header], "PE\0\0", 4);
  const uint16_t optional_size = 0xE0;
  std::memcpy(&image[header + 0x14], &optional_size, 2);
  const uint32_t directories = 16;
  std::memcpy(&image[header + 0x74], &directories, 4);
  const uint32_t certificates = static_cast<uint32_t>(image.size() + 48 + padding);
  std::memcpy(&image[header + 0x98], &certificates, 4);
  for (size_t i = 0x120; i < image.size(); ++i) image[i] = static_cast<char>(i);
  image.back() = 'E';  // the content must not end in zeros the padding rule would eat

  uint8_t signature[40];
  SignDigest(DemoKey(), DigestBuffer(image.data(), image.size()), signature);
  return image + std::string(reinterpret_cast<char*>(signature), 40) + "VRQSignd" +
         std::string(padding, '\0') + "CERTIFICATE TABLE";
}

TEST_F(FileSignatureTest, ExecutableWithACertificateTable) {
  for (int padding = 0; padding <= 8; ++padding) {
    const std::string path = File("setup.exe", SignedExecutable(padding));
    EXPECT_EQ(Verify(path, 2), padding <= 7) << padding << " zero bytes";
    EXPECT_FALSE(VerifyFileSignatureReduced(path)) << "the service looks only at the end";
  }
}

TEST_F(FileSignatureTest, ReducedFormForTheService) {
  const std::string trailer = File("a.exe", "program");
  ASSERT_EQ(AppendTrailer(trailer, DemoKey()), "");
  EXPECT_TRUE(VerifyFileSignatureReduced(trailer));
  const std::string text = File("b.txt", "text\r\n");
  ASSERT_EQ(AppendTextSignature(text, DemoKey()), "");
  EXPECT_TRUE(VerifyFileSignatureReduced(text));
  const std::string digest = File("c.txt", "text\r\n");
  ASSERT_EQ(AppendDigestBlock(digest, ""), "");
  EXPECT_FALSE(VerifyFileSignatureReduced(digest));
}

// Every case is the good signature with one value changed. s + q is the one that matters: its
// inverse mod q is s's, so without the range check it would verify as a second signature of the
// same digest. r + q and r = q fail the comparison v = r anyway (v < q), r = 0 all but surely;
// their checks only spare the exponentiation.
TEST(DsaVerify, OutOfRangeValuesAreRejected) {
  const DsaPublicKey& key = DemoKey().public_key;
  const CryptoPP::Integer q(key.q, sizeof key.q), limit = CryptoPP::Integer::Power2(160);
  // A signature whose r + q and s + q still fit in 20 bytes: about one digest in twenty (signing
  // one digest again gives the same signature).
  Md5Digest digest;
  uint8_t good[40];
  CryptoPP::Integer r, s;
  for (int tries = 0; r.IsZero() || r + q >= limit || s + q >= limit; ++tries) {
    ASSERT_LT(tries, 1000);
    digest = DigestBuffer(&tries, sizeof tries);
    SignDigest(DemoKey(), digest, good);
    r.Decode(good, 20);
    s.Decode(good + 20, 20);
  }
  ASSERT_TRUE(VerifyDigestSignature(digest, good, 40, key));
  EXPECT_FALSE(VerifyDigestSignature(digest, good, 39, key));

  const struct {
    const char* what;
    CryptoPP::Integer r, s;
  } kCases[] = {
      {"r = 0", 0, s}, {"s = 0", r, 0}, {"r = q", q, s}, {"s = q", r, q}, {"r + q", r + q, s}, {"s + q", r, s + q},
  };
  for (const auto& c : kCases) {
    uint8_t changed[40];
    c.r.Encode(changed, 20);
    c.s.Encode(changed + 20, 20);
    EXPECT_FALSE(VerifyDigestSignature(digest, changed, 40, key)) << c.what;
  }
}

// With s = 0 or s = q the inverse w is 0, so u1 = u2 = 0 and v = g^0 = 1: r = 1 would pass for
// any digest at all without the range check.
TEST(DsaVerify, SignaturesWithNoInverseAreRejected) {
  const DsaPublicKey& key = DemoKey().public_key;
  const Md5Digest digest = DigestBuffer("anything", 8);
  for (const bool s_is_q : {false, true}) {
    uint8_t forged[40] = {};
    forged[19] = 1;  // r = 1
    if (s_is_q) std::memcpy(forged + 20, key.q, 20);
    EXPECT_FALSE(VerifyDigestSignature(digest, forged, 40, key)) << (s_is_q ? "s = q" : "s = 0");
  }
}

TEST(PushRequestSignature, ValidAndTampered) {
  const std::string text = test::SignedPushRequest("vps-1f2-00000000000000000000000000");

  PushRequest request;
  ASSERT_TRUE(ParsePushRequest(text, &request));
  EXPECT_TRUE(IsPushRequestSigned(request));
  std::string tampered = text;
  tampered[5] = '3';  // vps-1f3
  ASSERT_TRUE(ParsePushRequest(tampered, &request));
  EXPECT_FALSE(IsPushRequestSigned(request));
}

}  // namespace
}  // namespace vrq
