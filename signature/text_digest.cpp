/*
 * Computes the two text digests. Both keep only bytes 0x20 to 0x7F, so tabs and line ends never
 * affect the result. DigestPrintable streams the kept bytes through a 4 KiB buffer. DigestFiltered
 * uses a three-state scan to drop comment lines into a vector and then hashes that vector in one
 * go.
 */
#include "signature/text_digest.h"

#include <cstring>
#include <vector>

namespace vrq {
namespace {

bool Printable(uint8_t c) { return c >= 0x20 && c <= 0x7F; }
bool LineEnd(uint8_t c) { return c == '\n' || c == '\r'; }

}  // namespace

Md5Digest DigestPrintable(const uint8_t* bytes, size_t length) {
  Md5 md5;
  uint8_t kept[4096];
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!Printable(bytes[i])) continue;
    kept[n++] = bytes[i];
    // Flushes whenever the buffer is full, so the result equals one MD5 over all the kept bytes,
    // whatever the input length.
    if (n == sizeof kept) {
      md5.Update(kept, n);
      n = 0;
    }
  }
  md5.Update(kept, n);
  return md5.Final();
}

Md5Digest DigestFiltered(const uint8_t* bytes, size_t length, const std::string& prefix) {
  enum class State { kLineStart, kKeep, kComment } state = State::kLineStart;
  std::vector<uint8_t> out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = bytes[i];
    switch (state) {
      case State::kLineStart: {
        // The prefix is compared with the bytes after the line's first byte, and that first byte
        // is never kept. With prefix "#" and input "\r\n#x", the '\n' is skipped and the line is
        // judged by "#x", so it is dropped as a comment.
        const size_t rest = length - i - 1;
        const bool comment =
            rest >= prefix.size() && std::memcmp(bytes + i + 1, prefix.data(), prefix.size()) == 0;
        state = comment ? State::kComment : State::kKeep;
        break;
      }
      case State::kKeep:
        if (Printable(c)) out.push_back(c);
        else if (LineEnd(c)) state = State::kLineStart;
        break;
      case State::kComment:
        if (LineEnd(c)) state = State::kLineStart;
        break;
    }
  }
  return DigestBuffer(out.data(), out.size());
}

}  // namespace vrq
