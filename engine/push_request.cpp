#include "engine/push_request.h"

#include "base/hex_text.h"
#include "packages/package_name.h"
#include "signature/dsa_verify.h"

namespace vrq {
namespace {

constexpr size_t kSignatureHexChars = 80;

}  // namespace

bool ParsePushRequest(const std::string& text, PushRequest* request) {
  const size_t n = text.size();
  if (n <= 82) return false;
  const size_t dash = text.find('-');
  if (dash == 0 || dash == std::string::npos || dash > kMaxPackageNameChars) return false;
  if (text[n - 81] != '-') return false;

  PushRequest parsed;
  parsed.package = text.substr(0, dash);
  // The name picks files of the setup folder.
  if (!IsSafePackageName(parsed.package)) return false;
  parsed.version = LeadingHex(text, dash + 1);
  parsed.signed_text = text.substr(0, n - 81);
  for (size_t i = n - kSignatureHexChars; i < n; i += 2) {
    int high = HexDigitValue(text[i]), low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    parsed.signature.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  *request = std::move(parsed);
  return true;
}

bool IsPushRequestSigned(const PushRequest& request) {
  return VerifyDigestSignature(DigestBuffer(request.signed_text.data(), request.signed_text.size()),
                               request.signature.data(), request.signature.size());
}

}  // namespace vrq
