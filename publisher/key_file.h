// DSA key files of the publisher: text, one "name=hex" line per number, unsigned big-endian
// with fixed widths (p, g, y: 256 digits; q, x: 40). Lines starting with "#" are comments.
// A public key file holds p, q, g and y; a private one holds x as well.
#pragma once

#include <cstdint>
#include <string>

#include "signature/public_key.h"

namespace vrq {

struct DsaPrivateKey {
  DsaPublicKey public_key;
  uint8_t x[20];
};

// Empty error text on success.
std::string ReadPublicKeyFile(const std::string& path, DsaPublicKey* key);
std::string ReadPrivateKeyFile(const std::string& path, DsaPrivateKey* key);
// Writes folder/public.key and folder/private.key (readable by the owner only), making the
// folder and its parents when missing. Refuses a folder that already holds either file; on a
// failed write neither file is left.
std::string WriteKeyFiles(const std::string& folder, const DsaPrivateKey& key,
                          const std::string& comment);

}  // namespace vrq
