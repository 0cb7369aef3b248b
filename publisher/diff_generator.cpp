#include "publisher/diff_generator.h"

#include <algorithm>
#include <cstring>

#include "packages/difference.h"

namespace vrq {
namespace {

constexpr size_t kWindow = 8;        // bytes hashed to find candidates
constexpr size_t kMinMatch = 12;     // shorter copies cost more than they save
constexpr int kMaxChain = 24;        // candidates tried per position
constexpr uint32_t kMaxRun = (1u << 30) - 1;  // L must fit the header with its two bits

class InstructionWriter {
 public:
  void Varint(uint32_t value) {
    do {
      uint8_t byte = value & 0x7F;
      value >>= 7;
      if (value) byte |= 0x80;
      out_.push_back(byte);
    } while (value);
  }
  void Literal(const uint8_t* bytes, size_t length) {
    while (length) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, kMaxRun));
      Varint(n << 2 | kDiffOpLiteral);
      out_.insert(out_.end(), bytes, bytes + n);
      bytes += n;
      length -= n;
    }
  }
  // A copy of `length` old bytes from `from`; the cursor follows.
  void Copy(size_t from, size_t length) {
    while (length) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, kMaxRun));
      if (from == cursor_) {
        Varint(n << 2 | kDiffOpCopy);
      } else if (from > cursor_) {
        Varint(n << 2 | kDiffOpForward);
        Varint(static_cast<uint32_t>(from - cursor_));
      } else {
        Varint(n << 2 | kDiffOpBackward);
        Varint(static_cast<uint32_t>(cursor_ - from));
      }
      cursor_ = from + n;
      from += n;
      length -= n;
    }
  }
  size_t cursor() const { return cursor_; }
  std::vector<uint8_t> Finish() {
    Varint(0);
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  size_t cursor_ = 0;
};

inline uint32_t HashAt(const uint8_t* p, int bits) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + (__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

std::vector<uint8_t> MakeDifference(const uint8_t* old_payload, size_t old_length,
                                    const uint8_t* new_payload, size_t new_length) {
  InstructionWriter writer;
  // Hash chains over every position of the old payload.
  int bits = 16;
  while (bits < 24 && (size_t{1} << bits) < old_length) ++bits;
  std::vector<uint32_t> head(size_t{1} << bits, UINT32_MAX);
  std::vector<uint32_t> previous(old_length >= kWindow ? old_length - kWindow + 1 : 0);
  for (size_t i = 0; i < previous.size(); ++i) {
    const uint32_t h = HashAt(old_payload + i, bits);
    previous[i] = head[h];
    head[h] = static_cast<uint32_t>(i);
  }

  size_t literal_start = 0, i = 0;
  while (i + kWindow <= new_length) {
    size_t best_length = 0, best_from = 0;
    // The copy that continues at the cursor costs a single byte, and the one on the same
    // diagonal past the pending literals (a few changed bytes inside a long match, as a
    // relinked executable has them) a byte more: try those first.
    const size_t cursor = writer.cursor();
    for (size_t from : {cursor, cursor + (i - literal_start)}) {
      if (from >= old_length) continue;
      const size_t length = MatchLength(old_payload + from, new_payload + i,
                                        std::min(old_length - from, new_length - i));
      if (length > best_length) {
        best_length = length;
        best_from = from;
      }
    }
    if (best_length < 64 && !previous.empty()) {
      int tried = 0;
      for (uint32_t candidate = head[HashAt(new_payload + i, bits)];
           candidate != UINT32_MAX && tried < kMaxChain; candidate = previous[candidate], ++tried) {
        const size_t length = MatchLength(old_payload + candidate, new_payload + i,
                                          std::min(old_length - candidate, new_length - i));
        if (length > best_length + 2) {  // a jump costs a distance: it must pay for it
          best_length = length;
          best_from = candidate;
        }
      }
    }
    if (best_length < kMinMatch) {
      ++i;
      continue;
    }
    // Grow the match backwards into the pending literals.
    while (i > literal_start && best_from > 0 && old_payload[best_from - 1] == new_payload[i - 1]) {
      --i;
      --best_from;
      ++best_length;
    }
    writer.Literal(new_payload + literal_start, i - literal_start);
    writer.Copy(best_from, best_length);
    i += best_length;
    literal_start = i;
  }
  writer.Literal(new_payload + literal_start, new_length - literal_start);
  return writer.Finish();
}

}  // namespace vrq
