/*
 * Finds a file's signature and checks the content it covers. A signature is one of two forms: a
 * binary trailer (40 bytes and a marker) at the file's end or just before an executable's
 * certificate table, or a text block near the end with hex digits between two copies of a marker.
 * Reading fills a FileSignature with its kind, its bytes and the length of the signed prefix.
 * CheckContent then digests that prefix and either verifies it with DSA or, for the digest kind,
 * compares the MD5 value itself.
 */
#include "signature/file_signature.h"

#include <cstring>
#include <exception>
#include <vector>

#include "base/hex_text.h"
#include "base/byte_stream.h"
#include "signature/dsa_verify.h"
#include "signature/md5.h"
#include "signature/text_digest.h"

namespace vrq {
namespace {

constexpr size_t kMarkerLength = 8;
constexpr int kTextSearchPositions = 100;

bool ReadAt(ByteStream& file, int64_t offset, void* buffer, size_t count) {
  return file.Seek(offset, kSeekSet) && file.ReadExact(buffer, count);
}

// A negative offset is refused before any seek, so callers may pass computed positions unchecked.
bool MarkerAt(ByteStream& file, int64_t offset, const char* marker) {
  char bytes[kMarkerLength];
  return offset >= 0 && ReadAt(file, offset, bytes, sizeof bytes) &&
         std::memcmp(bytes, marker, kMarkerLength) == 0;
}

// `ok` goes in and out: once a read has failed, later calls read nothing and leave it false, so a
// chain of reads is checked once at its end.
uint32_t ReadU32At(ByteStream& file, int64_t offset, bool* ok) {
  uint32_t value = 0;
  *ok = *ok && file.Seek(offset, kSeekSet) && file.ReadU32(&value);
  return value;
}

// Where an executable's content ends: in front of its certificate table, less up to seven
// zero bytes of padding. 0 when the file is no such executable.
int64_t ExecutableContentEnd(ByteStream& file) {
  bool ok = true;
  uint16_t mz = 0;
  ok = file.Seek(0, kSeekSet) && file.ReadU16(&mz);
  if (!ok || (mz != 0x5A4D && mz != 0x4D5A)) return 0;
  // 64-bit: a hostile header offset must not wrap round to the start of the file.
  const int64_t header = ReadU32At(file, 0x3C, &ok);
  char pe[4];
  if (!ok || !ReadAt(file, header, pe, 4) || std::memcmp(pe, "PE\0\0", 4) != 0) return 0;
  uint16_t optional_size = 0;
  if (!file.Seek(header + 0x14, kSeekSet) || !file.ReadU16(&optional_size) || optional_size < 0x60)
    return 0;
  if (ReadU32At(file, header + 0x74, &ok) < 4 || !ok) return 0;
  // The certificate table's file offset. 0 means the executable has none, so no trailer can sit in
  // front of it.
  int64_t end = ReadU32At(file, header + 0x98, &ok);
  if (!ok || end == 0) return 0;
  // Example: a table at 1000 with zeros at 999 and 998 but not at 997 gives 998. At most seven
  // bytes are dropped, and none when the offset is below 8.
  if (end > 7) {
    for (int i = 0; i < 7; ++i) {
      uint8_t byte = 1;
      if (!ReadAt(file, end - 1, &byte, 1) || byte != 0) break;
      --end;
    }
  }
  return end;
}

bool ReadTrailer(ByteStream& file, bool executable_fallback, FileSignature* out) {
  const int64_t size = file.Size();
  if (size < static_cast<int64_t>(kTrailerLength)) return false;
  int64_t end = size;
  // A trailer normally ends the file; only with the fallback is one looked for in front of a
  // certificate table appended after it.
  if (!MarkerAt(file, size - kMarkerLength, kTrailerMarker)) {
    if (!executable_fallback) return false;
    end = ExecutableContentEnd(file);
    // The executable's end must lie inside the file and leave room for a whole trailer.
    if (end < static_cast<int64_t>(kTrailerLength) || end > size ||
        !MarkerAt(file, end - kMarkerLength, kTrailerMarker))
      return false;
  }
  if (!ReadAt(file, end - kTrailerLength, out->field, 40)) return false;
  out->kind = kSignatureTrailer;
  out->signed_length = static_cast<uint64_t>(end - kTrailerLength);
  return true;
}

bool ReadTextBlock(ByteStream& file, const char* marker, size_t block_length, int kind,
                   FileSignature* out) {
  const int64_t size = file.Size();
  if (size < static_cast<int64_t>(kMarkerLength)) return false;
  int64_t match = -1;
  // The closing marker is tried at the last 100 positions, so up to 99 bytes such as line ends may
  // follow it; position 0 is never tried.
  for (int i = 0; i < kTextSearchPositions; ++i) {
    const int64_t at = size - static_cast<int64_t>(kMarkerLength) - i;
    if (at <= 0) break;
    if (MarkerAt(file, at, marker)) {
      match = at;
      break;
    }
  }
  // Example: with a 96-byte block and the closing marker at 500, the opening marker must be at
  // 412, and 80 hex digits at 420 give 40 bytes. No match (-1), or one too near the start, is
  // refused.
  const int64_t inner = static_cast<int64_t>(block_length - kMarkerLength);
  if (match < inner) return false;
  const int64_t start = match - inner;
  if (!MarkerAt(file, start, marker)) return false;

  const size_t digits = block_length - 2 * kMarkerLength;
  std::vector<char> hex(digits);
  if (!ReadAt(file, start + kMarkerLength, hex.data(), digits)) return false;
  // Cleared first so that a block with fewer digits leaves the unused bytes zero.
  std::memset(out->field, 0, sizeof out->field);
  for (size_t i = 0; i < digits / 2; ++i)
    out->field[i] = static_cast<uint8_t>(LeadingHex(std::string(&hex[2 * i], 2)));
  out->kind = kind;
  out->signed_length = static_cast<uint64_t>(start);
  return true;
}

bool ReadSignedContent(ByteStream& file, uint64_t length, std::vector<uint8_t>* content) {
  // A signed length that a 32-bit size cannot hold is refused, not cut short.
  if (length > content->max_size() || !file.Seek(0, kSeekSet)) return false;
  try {
    // An allocation that fails for a large length ends as a refusal, not an exception.
    content->resize(static_cast<size_t>(length));
  } catch (const std::exception&) {
    return false;
  }
  return file.ReadExact(content->data(), content->size());
}

// MD5 of the first `length` bytes, read in blocks: a signed package can be large, and its raw
// digest needs no more of it in memory at once.
bool DigestFilePrefix(ByteStream& file, uint64_t length, Md5Digest* digest) {
  if (file.Size() < static_cast<int64_t>(length) || !file.Seek(0, kSeekSet)) return false;
  Md5 md5;
  std::vector<uint8_t> block(1 << 20);
  for (uint64_t left = length; left > 0;) {
    const size_t want = left < block.size() ? static_cast<size_t>(left) : block.size();
    if (!file.ReadExact(block.data(), want)) return false;
    md5.Update(block.data(), want);
    left -= want;
  }
  *digest = md5.Final();
  return true;
}

bool CheckContent(ByteStream& file, const FileSignature& signature, const char* comment_prefix,
                  const DsaPublicKey& key) {
  if (signature.kind == kSignatureTrailer) {
    Md5Digest digest;
    return DigestFilePrefix(file, signature.signed_length, &digest) &&
           VerifyDigestSignature(digest, signature.field, 40, key);
  }
  // Text kinds are small and their digests look across line ends: read them whole, but only
  // when they are as small as such lists are.
  if (signature.signed_length > kTextSignedContentLimit) return false;
  std::vector<uint8_t> content;
  if (!ReadSignedContent(file, signature.signed_length, &content)) return false;
  switch (signature.kind) {
    case kSignatureText:
      return VerifyDigestSignature(DigestPrintable(content.data(), content.size()),
                                   signature.field, 40, key);
    // This kind carries no DSA signature. Its first 16 bytes must equal the MD5 value, taken over
    // lines filtered by `comment_prefix` when one is given.
    case kSignatureDigest: {
      const Md5Digest digest = comment_prefix && *comment_prefix
                                   ? DigestFiltered(content.data(), content.size(), comment_prefix)
                                   : DigestPrintable(content.data(), content.size());
      return std::memcmp(digest.data(), signature.field, 16) == 0;
    }
    default:
      return false;
  }
}

bool CheckContent(const std::string& path, const FileSignature& signature,
                  const char* comment_prefix, const DsaPublicKey& key) {
  FileStream file;
  return file.OpenRead(path) && CheckContent(file, signature, comment_prefix, key);
}

}  // namespace

bool ReadFileSignature(const std::string& path, FileSignature* signature) {
  FileStream file;
  return file.OpenRead(path) && ReadFileSignature(file, signature);
}

bool ReadFileSignature(ByteStream& file, FileSignature* signature) {
  return ReadTrailer(file, true, signature) ||
         ReadTextBlock(file, kTextSignatureMarker, kTextSignatureLength, kSignatureText, signature) ||
         ReadTextBlock(file, kDigestMarker, kDigestBlockLength, kSignatureDigest, signature);
}

bool VerifyFileSignature(const std::string& path, const uint8_t* expected, int mode,
                         const char* comment_prefix, const DsaPublicKey& key) {
  // Mode 0 accepts without opening the file. Mode 2 refuses the digest kind, mode 3 accepts only
  // it, and other modes take whichever kind is found.
  if (mode == 0) return true;
  FileSignature signature;
  if (!ReadFileSignature(path, &signature)) return false;
  if (mode == 2 && signature.kind == kSignatureDigest) return false;
  if (mode == 3 && signature.kind != kSignatureDigest) return false;
  if (expected && std::memcmp(expected, signature.field, mode == 3 ? 16 : 40) != 0) return false;
  return CheckContent(path, signature, comment_prefix, key);
}

bool AppendFileSignature(const std::string& path, const uint8_t signature[40]) {
  FileStream file;
  if (!file.OpenAppend(path)) return false;
  size_t done = 0;
  // The signature then the marker, as ReadTrailer finds it at the file's end. The file is closed
  // even after a failed write, and both must succeed.
  const bool written =
      file.Write(signature, 40, &done) && file.Write(kTrailerMarker, kMarkerLength, &done);
  return file.Close() && written;
}

bool VerifyFileSignatureReduced(const std::string& path, const DsaPublicKey& key) {
  FileStream file;
  return file.OpenRead(path) && VerifyFileSignatureReduced(file, key);
}

bool VerifyFileSignatureReduced(ByteStream& file, const DsaPublicKey& key) {
  FileSignature signature;
  // Only a trailer at the very end of the file or a text signature counts here, so every accepted
  // file has passed a DSA check. The update service checks its programs this way.
  if (!ReadTrailer(file, false, &signature) &&
      !ReadTextBlock(file, kTextSignatureMarker, kTextSignatureLength, kSignatureText, &signature))
    return false;
  return CheckContent(file, signature, nullptr, key);
}

}  // namespace vrq
