// Hot fixes: a program file that differs from the program file table still counts as current
// when a signed "<file>.sum" beside it names this product, this build and the file's digest.
#pragma once

#include <string>

#include "signature/md5.h"
#include "signature/public_key.h"

namespace vrq {

// True when `sum_path` carries a valid DSA signature (its own trailer or text block) and its
// section "PermaPatch" names `product` (in any case), `build` and, as "MD5", the digest of the
// whole of the existing file `file_path`.
bool PermaPatchVouchesFor(const std::string& sum_path, const std::string& file_path,
                          const char* product, int build,
                          const DsaPublicKey& key = BuiltInPublicKey());

// The same for a file whose digest the caller has read already (DigestFileRange of the whole
// file: sixteen zero bytes for a file that is missing or cannot be read, which vouch for nothing).
bool PermaPatchVouchesForDigest(const std::string& sum_path, const Md5Digest& file_digest,
                                const char* product, int build,
                                const DsaPublicKey& key = BuiltInPublicKey());

}  // namespace vrq
