// DSA verification over a raw MD5 value, as the file signatures use it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signature/md5.h"
#include "signature/public_key.h"

namespace vrq {

// `signature` is r then s, 20 bytes each, big-endian. The digest is taken as a 128-bit number
// as it stands (no reduction). r and s outside [1, q) are rejected before any exponentiation.
bool VerifyDigestSignature(const Md5Digest& digest, const uint8_t* signature, size_t length,
                           const DsaPublicKey& key = BuiltInPublicKey());

}  // namespace vrq
