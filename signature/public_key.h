// The DSA public key every deliverable checks signatures with. It is a build setting: the key
// file named by VRQ_PUBLIC_KEY_FILE is compiled in, identical in each deliverable.
#pragma once

#include <cstdint>

namespace vrq {

struct DsaPublicKey {
  uint8_t p[128];  // all four unsigned big-endian
  uint8_t q[20];
  uint8_t g[128];
  uint8_t y[128];
};

const DsaPublicKey& BuiltInPublicKey();

}  // namespace vrq
