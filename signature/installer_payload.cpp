/*
 * Reads and writes the payload a self-extracting installer carries behind its program.
 * BuildInstallerPayload lays out each file as a length-prefixed name and data, hashes those bytes
 * with SHA-256 and appends the 56-byte trailer. ReadInstallerPayload works back from the end of
 * the stream: it finds the trailer, hashes the payload in 64 KiB pieces, compares the digest, and
 * then walks the entries. While walking, it bounds every length by the trailer's start and records
 * where each file's data lies instead of reading it. Both sides use the same name rule and the
 * same lower-cased duplicate test, so any list the builder accepts also passes the reader's name
 * checks.
 */
#include "signature/installer_payload.h"

#include <cryptopp/sha.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace vrq {
namespace {

constexpr size_t kDigestLength = 32;
constexpr size_t kReadPiece = 64 * 1024;

// Little-endian: the loop starts at byte 7 and shifts each lower byte in, so the bytes 01 02 00 00
// 00 00 00 00 give 0x0201.
uint64_t U64At(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

uint32_t U32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLittleEndian(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Hashes exactly `length` bytes from `start`. A short read fails the whole call, so a digest is
// never taken over part of the range.
bool DigestRange(ByteStream& file, int64_t start, uint64_t length, uint8_t digest[kDigestLength]) {
  if (!file.Seek(start, kSeekSet)) return false;
  CryptoPP::SHA256 hash;
  std::vector<uint8_t> piece(kReadPiece);
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, piece.size()));
    if (!file.ReadExact(piece.data(), want)) return false;
    hash.Update(piece.data(), want);
    length -= want;
  }
  hash.Final(digest);
  return true;
}

// "nul", "com1.txt" and the like name devices in every folder, not files in this one.
bool IsDeviceName(const std::string& name) {
  // The stem is everything before the first dot, lower-cased, so "COM1.txt" is judged as "com1".
  const std::string stem = Lowered(name.substr(0, name.find('.')));
  for (const char* device : {"con", "prn", "aux", "nul", "clock$"})
    if (stem == device) return true;
  // Matches "com" or "lpt" followed by one digit, from com0 to lpt9. "com10" has a five-letter
  // stem and passes.
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

bool IsPlainInstallerName(const std::string& name) {
  if (name.empty() || name.size() > kInstallerNameLimit) return false;
  // Rejects names made only of dots, such as "." and "..", which would point at this folder or its
  // parent.
  if (name.find_first_not_of('.') == std::string::npos || IsDeviceName(name)) return false;
  for (char c : name) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

InstallerCheck ReadInstallerPayload(ByteStream& file, InstallerContents* contents) {
  const int64_t size = file.Size();
  // Trailer layout, by offset: 0 is the u64 payload length, 8 the u32 count, 12 the u32 flags, 16
  // to 47 the digest, and 48 to 55 the marker.
  if (size < static_cast<int64_t>(kInstallerTrailerLength)) return InstallerCheck::kNoTrailer;
  uint8_t trailer[kInstallerTrailerLength];
  const int64_t trailer_start = size - static_cast<int64_t>(kInstallerTrailerLength);
  if (!file.Seek(trailer_start, kSeekSet) || !file.ReadExact(trailer, sizeof trailer))
    return InstallerCheck::kReadFailed;
  if (std::memcmp(trailer + 48, kInstallerMarker, 8) != 0) return InstallerCheck::kNoTrailer;
  const uint64_t payload_length = U64At(trailer);
  const uint32_t count = U32At(trailer + 8);
  const uint32_t flags = U32At(trailer + 12);
  // Also keeps payload_start at zero or above. For example, in a 100-byte file trailer_start is
  // 44, so a claimed length of 50 is refused.
  if (payload_length == 0 || count == 0 || payload_length > static_cast<uint64_t>(trailer_start))
    return InstallerCheck::kBadLengths;
  const int64_t payload_start = trailer_start - static_cast<int64_t>(payload_length);

  uint8_t digest[kDigestLength];
  if (!DigestRange(file, payload_start, payload_length, digest)) return InstallerCheck::kReadFailed;
  // The entries are parsed only after the digest matches, so a changed byte is reported as
  // kDigestMismatch and not as a malformed entry.
  if (std::memcmp(digest, trailer + 16, kDigestLength) != 0) return InstallerCheck::kDigestMismatch;

  // The digest holds, so the entries are the publisher's; they are still checked, as any input.
  InstallerContents found;
  found.flags = flags;
  std::set<std::string> names;
  // `at` follows the stream position by arithmetic, so every bound is checked against
  // trailer_start before the corresponding read.
  int64_t at = payload_start;
  if (!file.Seek(at, kSeekSet)) return InstallerCheck::kReadFailed;
  while (at < trailer_start) {
    uint16_t name_length = 0;
    if (trailer_start - at < 2 || !file.ReadU16(&name_length)) return InstallerCheck::kBadEntry;
    at += 2;
    // The name and the 4-byte size that follows it must both fit before the trailer.
    if (name_length == 0 || name_length > kInstallerNameLimit || trailer_start - at < name_length + 4)
      return InstallerCheck::kBadEntry;
    InstallerEntry entry;
    entry.name.resize(name_length);
    if (!file.ReadExact(&entry.name[0], name_length)) return InstallerCheck::kReadFailed;
    at += name_length;
    // Names are compared lower-cased, so "Setup.exe" and "setup.exe" count as the same file.
    if (!IsPlainInstallerName(entry.name) || !names.insert(Lowered(entry.name)).second)
      return InstallerCheck::kBadEntry;
    if (!file.ReadU32(&entry.size)) return InstallerCheck::kReadFailed;
    at += 4;
    // The data must end at or before trailer_start, so no entry reaches into the trailer.
    if (trailer_start - at < static_cast<int64_t>(entry.size)) return InstallerCheck::kBadEntry;
    entry.offset = at;
    at += entry.size;
    // The data is skipped, not read. Callers fetch it later through the recorded offset and size.
    if (!file.Seek(at, kSeekSet)) return InstallerCheck::kReadFailed;
    found.entries.push_back(entry);
  }
  // The loop stops exactly at trailer_start, because each step is bounded by it, so the only
  // remaining check is the count.
  if (found.entries.size() != count) return InstallerCheck::kBadEntry;
  *contents = std::move(found);
  return InstallerCheck::kOk;
}

const char* InstallerCheckText(InstallerCheck check) {
  switch (check) {
    case InstallerCheck::kOk: return "intact";
    case InstallerCheck::kNoTrailer: return "the installer is incomplete (its end is missing)";
    case InstallerCheck::kBadLengths: return "the installer is incomplete or damaged (its lengths do not fit the file)";
    case InstallerCheck::kDigestMismatch: return "the installer is damaged (its contents do not match their digest)";
    case InstallerCheck::kBadEntry: return "the installer is damaged (its list of files is malformed)";
    case InstallerCheck::kReadFailed: return "the installer cannot be read";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

std::vector<uint8_t> BuildInstallerPayload(const std::vector<InstallerFile>& files, uint32_t flags) {
  std::vector<uint8_t> out;
  std::set<std::string> names;
  for (const InstallerFile& file : files) {
    if (!IsPlainInstallerName(file.name) || !names.insert(Lowered(file.name)).second ||
        file.data.size() > 0xFFFFFFFFu)
      return {};
    // The name length fits in two bytes, because a plain name is at most 64 characters.
    PutLittleEndian(&out, file.name.size(), 2);
    out.insert(out.end(), file.name.begin(), file.name.end());
    PutLittleEndian(&out, file.data.size(), 4);
    out.insert(out.end(), file.data.begin(), file.data.end());
  }
  // The reader refuses a count of zero, so an empty list yields no payload at all.
  if (files.empty()) return {};
  uint8_t digest[kDigestLength];
  // The digest covers only the entries, taken before the trailer is appended. For a single file
  // "a" with 3 bytes of data, the payload is 2+1+4+3 = 10 bytes and the full output is 66 bytes.
  CryptoPP::SHA256().CalculateDigest(digest, out.data(), out.size());
  const uint64_t payload_length = out.size();
  PutLittleEndian(&out, payload_length, 8);
  PutLittleEndian(&out, files.size(), 4);
  PutLittleEndian(&out, flags, 4);
  out.insert(out.end(), digest, digest + kDigestLength);
  out.insert(out.end(), kInstallerMarker, kInstallerMarker + 8);
  return out;
}

}  // namespace vrq
