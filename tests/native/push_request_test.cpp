#include "engine/push_request.h"

#include <gtest/gtest.h>

namespace vrq {
namespace {

const std::string kSignatureHex(80, 'a');

TEST(PushRequest, ParsesNameVersionSignedTextAndSignature) {
  const std::string text = "vps-1f2-extra-" + kSignatureHex;
  PushRequest request;
  ASSERT_TRUE(ParsePushRequest(text, &request));
  EXPECT_EQ(request.package, "vps");
  EXPECT_EQ(request.version, 0x1f2u);
  EXPECT_EQ(request.signed_text, "vps-1f2-extra");
  EXPECT_EQ(request.signature, std::vector<uint8_t>(40, 0xAA));
}

TEST(PushRequest, RejectsMalformedRequests) {
  const std::string kCases[] = {
      "vps-1-" + std::string(76, 'a'),            // 82 characters: too short
      "-1f2-extra-" + kSignatureHex,              // no package name
      std::string(64, 'n') + "-1-" + kSignatureHex,  // package name of 64 characters
      "vps-1f2-extrax" + kSignatureHex,           // no dash before the signature
      "vps-1f2-extra-" + std::string(79, 'a') + "g",  // signature not hexadecimal
      "..\\..\\x-1-" + kSignatureHex,               // a package name that is a path
      "a/b-1-" + kSignatureHex,
      "C:x-1-" + kSignatureHex,
  };
  PushRequest request;
  for (const std::string& text : kCases) EXPECT_FALSE(ParsePushRequest(text, &request)) << text;
}

}  // namespace
}  // namespace vrq
