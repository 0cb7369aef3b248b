#include "update/perma_patch.h"

#include <strings.h>

#include <algorithm>

#include "base/file_listing.h"
#include "config/ini_text.h"
#include "packages/vpu_package.h"
#include "signature/file_signature.h"

namespace vrq {

bool PermaPatchVouchesFor(const std::string& sum_path, const std::string& file_path,
                          const char* product, int build, const DsaPublicKey& key) {
  if (!FileExists(file_path)) return false;
  return PermaPatchVouchesForDigest(sum_path, DigestFileRange(file_path, 0, 0), product, build,
                                    key);
}

bool PermaPatchVouchesForDigest(const std::string& sum_path, const Md5Digest& file_digest,
                                const char* product, int build, const DsaPublicKey& key) {
  // An unreadable file digests as zeros, which no hot fix may vouch for.
  if (std::all_of(file_digest.begin(), file_digest.end(), [](uint8_t b) { return b == 0; }))
    return false;
  if (!VerifyFileSignature(sum_path, nullptr, 2, nullptr, key)) return false;
  const IniText sum = IniText::FromFile(sum_path);
  if (strcasecmp(sum.GetString("PermaPatch", "Product", "").c_str(), product) != 0) return false;
  // A missing "Build" must not match a build numbered 0.
  if (sum.GetString("PermaPatch", "Build", "").empty() ||
      sum.GetUnsigned("PermaPatch", "Build", 0) != static_cast<unsigned>(build))
    return false;
  const std::string md5 = sum.GetString("PermaPatch", "MD5", "");
  return md5.size() == 32 && strcasecmp(md5.c_str(), DigestHex(file_digest).c_str()) == 0;
}

}  // namespace vrq
