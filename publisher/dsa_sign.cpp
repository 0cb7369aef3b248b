#include "publisher/dsa_sign.h"

#include <cryptopp/dsa.h>
#include <cryptopp/osrng.h>

#include <string>
#include <vector>

#include "base/hex_text.h"
#include "publisher/deterministic_nonce.h"
#include "publisher/file_bytes.h"
#include "signature/file_signature.h"
#include "signature/text_digest.h"

namespace vrq {
namespace {

using CryptoPP::Integer;

void Store(const Integer& value, uint8_t* out, size_t length) { value.Encode(out, length); }

std::string AppendBlock(const std::string& path, const std::string& block) {
  return AppendFileText(path, block) ? std::string() : "cannot write " + path;
}

std::string HexUpper(const uint8_t* bytes, size_t length) { return BytesToHex(bytes, length, true); }

}  // namespace

DsaPrivateKey GenerateDsaKey() {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::DSA::PrivateKey generated;
  generated.Initialize(rng, 1024);
  const auto& group = generated.GetGroupParameters();
  const Integer& p = group.GetModulus();
  const Integer& q = group.GetSubgroupOrder();
  const Integer& g = group.GetSubgroupGenerator();
  const Integer& x = generated.GetPrivateExponent();
  DsaPrivateKey key;
  Store(p, key.public_key.p, sizeof key.public_key.p);
  Store(q, key.public_key.q, sizeof key.public_key.q);
  Store(g, key.public_key.g, sizeof key.public_key.g);
  Store(a_exp_b_mod_c(g, x, p), key.public_key.y, sizeof key.public_key.y);
  Store(x, key.x, sizeof key.x);
  return key;
}

void SignDigest(const DsaPrivateKey& key, const Md5Digest& digest, uint8_t signature[40]) {
  const DsaPublicKey& k = key.public_key;
  const Integer p(k.p, sizeof k.p), q(k.q, sizeof k.q), g(k.g, sizeof k.g);
  const Integer x(key.x, sizeof key.x);
  const Integer h(digest.data(), digest.size());
  DeterministicNonce nonces(NonceHash::kSha256, std::vector<uint8_t>(k.q, k.q + sizeof k.q),
                            std::vector<uint8_t>(key.x, key.x + sizeof key.x), digest.data(),
                            digest.size());
  for (;;) {
    const std::vector<uint8_t> candidate = nonces.Next();
    const Integer nonce(candidate.data(), candidate.size());
    const Integer r = a_exp_b_mod_c(g, nonce, p) % q;
    if (r.IsZero()) continue;
    const Integer s = a_times_b_mod_c(nonce.InverseMod(q), (h + x * r) % q, q);
    if (s.IsZero()) continue;
    Store(r, signature, 20);
    Store(s, signature + 20, 20);
    return;
  }
}

namespace {

std::string TrailerFor(const std::vector<uint8_t>& content, const DsaPrivateKey& key) {
  uint8_t signature[40];
  SignDigest(key, DigestBuffer(content.data(), content.size()), signature);
  return std::string(reinterpret_cast<const char*>(signature), sizeof signature) + kTrailerMarker;
}

// A text block over more than a client reads is refused here rather than by every client.
std::string TooLargeForATextBlock(const std::string& path, const std::vector<uint8_t>& content) {
  if (content.size() <= kTextSignedContentLimit) return "";
  return path + " has " + std::to_string(content.size()) + " bytes; a text block covers at most " +
         std::to_string(kTextSignedContentLimit);
}

}  // namespace

std::string AppendTrailer(const std::string& path, const DsaPrivateKey& key) {
  std::vector<uint8_t> content;
  if (!ReadFileBytes(path, &content)) return "cannot read " + path;
  return AppendBlock(path, TrailerFor(content, key));
}

void AppendTrailerToBytes(std::vector<uint8_t>* content, const DsaPrivateKey& key) {
  const std::string trailer = TrailerFor(*content, key);
  content->insert(content->end(), trailer.begin(), trailer.end());
}

std::string AppendTextSignature(const std::string& path, const DsaPrivateKey& key,
                                const std::string& line_end) {
  std::vector<uint8_t> content;
  if (!ReadFileBytes(path, &content)) return "cannot read " + path;
  const std::string too_large = TooLargeForATextBlock(path, content);
  if (!too_large.empty()) return too_large;
  uint8_t signature[40];
  SignDigest(key, DigestPrintable(content.data(), content.size()), signature);
  return AppendBlock(path, std::string(kTextSignatureMarker) + HexUpper(signature, 40) +
                               kTextSignatureMarker + line_end);
}

std::string AppendDigestBlock(const std::string& path, const std::string& comment_prefix,
                              const std::string& line_end) {
  std::vector<uint8_t> content;
  if (!ReadFileBytes(path, &content)) return "cannot read " + path;
  const std::string too_large = TooLargeForATextBlock(path, content);
  if (!too_large.empty()) return too_large;
  const Md5Digest digest = comment_prefix.empty()
                               ? DigestPrintable(content.data(), content.size())
                               : DigestFiltered(content.data(), content.size(), comment_prefix);
  return AppendBlock(path, std::string(kDigestMarker) + HexUpper(digest.data(), 16) +
                               kDigestMarker + line_end);
}

}  // namespace vrq
