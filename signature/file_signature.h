// Signature blocks appended to files: a binary DSA trailer, a text DSA block and a text digest
// block. A file is accepted only when the block the caller demands is there and correct for
// the bytes in front of it.
#pragma once

#include <cstdint>
#include <string>

#include "base/byte_stream.h"
#include "signature/public_key.h"

namespace vrq {

enum SignatureKind : int { kSignatureText = 0, kSignatureTrailer = 1, kSignatureDigest = 2 };

constexpr char kTrailerMarker[] = "VRQSignd";
constexpr char kTextSignatureMarker[] = "VRQSignA";
constexpr char kDigestMarker[] = "VRQ_MD5a";
constexpr size_t kTrailerLength = 48;
constexpr size_t kTextSignatureLength = 96;
constexpr size_t kDigestBlockLength = 48;
// The most content a text signature or digest block may cover. Text kinds are read whole (their
// digests look across line ends) and sign only small lists (server lists, additional files: a
// few KiB today), so a larger one is refused before any of it is read; 4 MiB leaves those lists
// room to grow a thousandfold.
constexpr uint64_t kTextSignedContentLimit = 4ull << 20;

struct FileSignature {
  int kind = -1;
  uint8_t field[40] = {};  // the signature, or for a digest block the digest in its first 16
  uint64_t signed_length = 0;
};

// Tries the binary trailer (with the executable certificate-table fallback), then the text
// signature block, then the text digest block.
bool ReadFileSignature(const std::string& path, FileSignature* signature);
bool ReadFileSignature(ByteStream& stream, FileSignature* signature);

// Modes: 0 accepts without reading; 2 wants a DSA kind (0 or 1); 3 wants a digest block (2);
// any other accepts all three. `expected` (40 bytes, 16 in mode 3) pins the signature field.
// `comment_prefix` selects the line-filtered digest for digest blocks.
bool VerifyFileSignature(const std::string& path, const uint8_t* expected, int mode,
                         const char* comment_prefix, const DsaPublicKey& key = BuiltInPublicKey());

// Appends the 40 signature bytes and the trailer marker; false when the file cannot be opened
// or the trailer cannot be written whole.
bool AppendFileSignature(const std::string& path, const uint8_t signature[40]);

// The update service's check: the trailer only at the very end of the file, else a text
// signature block; no digest blocks, modes or expected values.
bool VerifyFileSignatureReduced(const std::string& path, const DsaPublicKey& key = BuiltInPublicKey());
// The same on a file already open: the update service checks the very file it holds and starts.
bool VerifyFileSignatureReduced(ByteStream& file, const DsaPublicKey& key = BuiltInPublicKey());

}  // namespace vrq
