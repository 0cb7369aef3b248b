/*
 * Checks a DSA signature over a 16-byte MD5 value. r and s are split from the signature and
 * range-checked against q, and the usual value (g^u1 · y^u2 mod p) mod q must equal r.
 */
#include "signature/dsa_verify.h"

#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>

namespace vrq {

using CryptoPP::Integer;

bool VerifyDigestSignature(const Md5Digest& digest, const uint8_t* signature, size_t length,
                           const DsaPublicKey& key) {
  const size_t q_bytes = sizeof key.q;
  if (length != 2 * q_bytes) return false;
  const Integer q(key.q, q_bytes);
  const Integer r(signature, q_bytes);
  const Integer s(signature + q_bytes, q_bytes);
  if (r.IsZero() || s.IsZero() || r >= q || s >= q) return false;

  const Integer p(key.p, sizeof key.p);
  const Integer g(key.g, sizeof key.g);
  const Integer y(key.y, sizeof key.y);
  const Integer h(digest.data(), digest.size());

  const Integer w = s.InverseMod(q);
  const Integer u1 = a_times_b_mod_c(h, w, q);
  const Integer u2 = a_times_b_mod_c(r, w, q);
  // Montgomery form lets both powers be taken in one cascaded pass; the product is converted back
  // before the final reduction by q.
  const CryptoPP::MontgomeryRepresentation mod_p(p);
  const Integer v =
      mod_p.ConvertOut(mod_p.CascadeExponentiate(mod_p.ConvertIn(g), u1, mod_p.ConvertIn(y), u2)) % q;
  return v == r;
}

}  // namespace vrq
