#include "tests/native/demo_key.h"

#include <cstdio>
#include <cstdlib>

#include "base/hex_text.h"
#include "publisher/dsa_sign.h"

namespace vrq {
namespace test {

const DsaPrivateKey& DemoKey() {
  static const DsaPrivateKey key = [] {
    DsaPrivateKey loaded;
    const std::string error = ReadPrivateKeyFile(VRQ_DEMO_PRIVATE_KEY, &loaded);
    if (!error.empty()) {
      std::fprintf(stderr, "demo key: %s\n", error.c_str());
      std::abort();
    }
    return loaded;
  }();
  return key;
}

std::string SignedPushRequest(const std::string& body) {
  uint8_t signature[40];
  SignDigest(DemoKey(), DigestBuffer(body.data(), body.size()), signature);
  return body + "-" + BytesToHex(signature, sizeof signature);
}

}  // namespace test
}  // namespace vrq
