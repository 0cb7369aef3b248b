// Making signatures: DSA over the raw MD5 value, and the three blocks that files carry.
#pragma once

#include <string>
#include <vector>

#include "publisher/key_file.h"
#include "signature/md5.h"

namespace vrq {

// A new key pair: 1024-bit p, 160-bit q.
DsaPrivateKey GenerateDsaKey();

// r then s, 20 bytes each, big-endian; the digest is taken as a number as it stands. The same
// key and digest always give the same signature (publisher/deterministic_nonce.h).
void SignDigest(const DsaPrivateKey& key, const Md5Digest& digest, uint8_t signature[40]);

// Appends a block to the file: the binary trailer over its raw bytes, the text signature block
// over its printable bytes, or the text digest block (line-filtered with a comment prefix).
// A text block is followed by `line_end` and covers at most kTextSignedContentLimit bytes.
// Empty text on success, else what went wrong; a block that cannot be written whole leaves the
// file as it was.
std::string AppendTrailer(const std::string& path, const DsaPrivateKey& key);
// The binary trailer appended to bytes in memory.
void AppendTrailerToBytes(std::vector<uint8_t>* content, const DsaPrivateKey& key);
std::string AppendTextSignature(const std::string& path, const DsaPrivateKey& key,
                                const std::string& line_end = "\r\n");
std::string AppendDigestBlock(const std::string& path, const std::string& comment_prefix,
                              const std::string& line_end = "\r\n");

}  // namespace vrq
