/*
 * Checks the text helpers against fixed tables. The tables cover Base64 encoding and decoding with
 * the decoder's output limit and its error codes, and the "b?"-prefixed form of stored text. They
 * also cover the administrator-password reader built on that form, HTTP Basic credentials, and the
 * minutes-and-seconds duration text.
 */
#include "network/text_helpers.h"

#include <gtest/gtest.h>

#include "config/stored_password.h"

namespace vrq {
namespace {

TEST(Base64, EncodeDecodeTable) {
  const struct { const char* plain; const char* encoded; } kCases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {":", "Og=="},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    std::string decoded;
    // Seeding length with 99 proves the decoder overwrites it. A limit of 64 is larger than any
    // decoded case here.
    size_t length = 99;
    EXPECT_EQ(Base64Decode(c.encoded, 64, &decoded, &length), 0u) << c.encoded;
    EXPECT_EQ(decoded, c.plain);
    EXPECT_EQ(length, decoded.size());
  }
  // Bytes at or above 0x80, and an embedded zero, are encoded like any other byte; the explicit
  // length of 3 keeps the zero inside the string.
  EXPECT_EQ(Base64Encode(std::string("\xff\x00\x80", 3)), "/wCA");
}

TEST(Base64, DecodeErrorsAndSkippedCharacters) {
  std::string decoded;
  size_t length = 0;
  // The CR and LF between groups are skipped, so the six bytes come out as one run.
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy", 64, &decoded, &length), 0u);
  EXPECT_EQ(decoded, "foobar");
  // Padding after a single character of a group and a group left unfinished both return 87.
  EXPECT_EQ(Base64Decode("Zm9vY===", 64, &decoded, &length), 87u);  // one character, then "="
  EXPECT_EQ(Base64Decode("Zm9vYg", 64, &decoded, &length), 87u);    // ends inside a group
  // A limit of 4, below the 6 decoded bytes, returns 122, and length still reports the 6 bytes the
  // text needs.
  EXPECT_EQ(Base64Decode("Zm9vYmFy", 4, &decoded, &length), 122u);
  EXPECT_EQ(length, 6u);
}

TEST(BForm, WriteAndRead) {
  EXPECT_EQ(WriteBForm(""), "");
  // WriteBForm puts "b?" before the Base64 text; empty input stays empty rather than becoming a
  // bare prefix.
  EXPECT_EQ(WriteBForm("secret"), "b?c2VjcmV0");
  std::string text;
  EXPECT_EQ(ReadBForm("b?c2VjcmV0", 64, &text), 0u);
  EXPECT_EQ(text, "secret");
  // Text without the lower-case prefix comes back unchanged.
  EXPECT_EQ(ReadBForm("plain", 64, &text), 0u);
  EXPECT_EQ(text, "plain");
  EXPECT_EQ(ReadBForm("B?c2VjcmV0", 64, &text), 0u);  // the prefix is case-sensitive
  EXPECT_EQ(text, "B?c2VjcmV0");
  EXPECT_EQ(ReadBForm("", 64, &text), 0u);
  EXPECT_EQ(text, "");
  text = "earlier";
  // A broken encoding clears the output instead of leaving the earlier value in it.
  EXPECT_EQ(ReadBForm("b?c2VjcmV", 64, &text), 87u);
  EXPECT_EQ(text, "");
  EXPECT_EQ(ReadBForm("b?c2VjcmV0", 3, &text), 122u);
  EXPECT_EQ(text, "");  // never a password cut short
}

// Administrators write "b?" or plain text; a password may begin with "d?" like any other text.
TEST(AdministratorPassword, BFormOrAsItStands) {
  // The 1024-byte row succeeds and the 1025-byte row returns 122, so the reader's limit lies
  // between them. "d?" is not a prefix and stays as written.
  const struct { std::string stored; uint32_t code; std::string password; } kCases[] = {
      {"d?abc", 0, "d?abc"},
      {"b?c2VjcmV0", 0, "secret"},
      {"plain", 0, "plain"},
      {"b?c2VjcmV", 87, ""},
      {"b?" + Base64Encode(std::string(1025, 'p')), 122, ""},
      {"b?" + Base64Encode(std::string(1024, 'p')), 0, std::string(1024, 'p')},
  };
  for (const auto& c : kCases) {
    std::string password = "earlier";
    EXPECT_EQ(ReadAdministratorPassword(c.stored, &password), c.code) << c.stored;
    EXPECT_EQ(password, c.password) << c.stored;
  }
}

TEST(BasicCredentials, EmptyCredentialsAreALoneColon) {
  // Empty credentials still encode the colon between user and password, which the Base64 table
  // pairs with "Og==".
  EXPECT_EQ(BasicCredentials("", ""), "Og==");
  EXPECT_EQ(BasicCredentials("user", "pass"), "dXNlcjpwYXNz");
}

TEST(DurationText, DropsHours) {
  // Below a minute the text is plain seconds; from a minute it is minutes and two-digit seconds,
  // with hours dropped. 3725 s is 1 h 2 min 5 s, so "2:05"; 3600 s leaves 0 min 0 s, so "0 s".
  EXPECT_EQ(DurationText(59), "59 s");
  EXPECT_EQ(DurationText(125), "2:05");
  EXPECT_EQ(DurationText(3725), "2:05");
  EXPECT_EQ(DurationText(3600), "0 s");
}

}  // namespace
}  // namespace vrq
