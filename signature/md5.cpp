/*
 * Computes MD5 incrementally. Update collects input into 64-byte blocks and hands each full block
 * to Transform, which mixes it into four 32-bit state words. Final pads the message, appends its
 * bit length and writes the state out little-endian as 16 bytes. Final feeds its padding through
 * Update and so changes the state, which means each object yields one digest: call Update any
 * number of times, then Final once. DigestBuffer wraps this sequence for a single buffer, and
 * DigestHex formats a digest as text.
 */
#include "signature/md5.h"

#include <cstring>

#include "base/hex_text.h"

namespace vrq {
namespace {

// Valid only for c from 1 to 31, because a shift by 32 is undefined. Every step here uses amounts
// between 4 and 23.
inline uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
inline uint32_t LoadLe(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Expands to two bare statements with no enclosing braces. It works here only because each use
// stands alone as a statement line.
#define VRQ_MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);                \
  a = Rotl(a, s) + b;
// Bitwise select: wherever x has a 1 bit the result takes y, elsewhere it takes z. G selects the
// same way with z as the selector.
#define VRQ_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define VRQ_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define VRQ_H(x, y, z) ((x) ^ (y) ^ (z))
#define VRQ_I(x, y, z) ((y) ^ ((x) | ~(z)))

}  // namespace

// These are the standard MD5 starting words. Every new digest begins from them.
Md5::Md5() : state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {}

// Processes one 64-byte block. It reads the block as 16 little-endian words, then runs four rounds
// of 16 steps. Each round uses its own mixing function, its own word order and its own rotation
// amounts.
void Md5::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe(block + 4 * i);
  // The rounds work on copies, and at the end the copies are added back into state_. Chaining the
  // blocks this way makes each block depend on all the blocks before it.
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

  // In every step, the four variables rotate their roles, so each one is updated once in every
  // four steps.
  VRQ_MD5_STEP(VRQ_F, a, b, c, d, x[0], 0xd76aa478, 7)
  VRQ_MD5_STEP(VRQ_F, d, a, b, c, x[1], 0xe8c7b756, 12)
  VRQ_MD5_STEP(VRQ_F, c, d, a, b, x[2], 0x242070db, 17)
  VRQ_MD5_STEP(VRQ_F, b, c, d, a, x[3], 0xc1bdceee, 22)
  VRQ_MD5_STEP(VRQ_F, a, b, c, d, x[4], 0xf57c0faf, 7)
  VRQ_MD5_STEP(VRQ_F, d, a, b, c, x[5], 0x4787c62a, 12)
  VRQ_MD5_STEP(VRQ_F, c, d, a, b, x[6], 0xa8304613, 17)
  VRQ_MD5_STEP(VRQ_F, b, c, d, a, x[7], 0xfd469501, 22)
  VRQ_MD5_STEP(VRQ_F, a, b, c, d, x[8], 0x698098d8, 7)
  VRQ_MD5_STEP(VRQ_F, d, a, b, c, x[9], 0x8b44f7af, 12)
  VRQ_MD5_STEP(VRQ_F, c, d, a, b, x[10], 0xffff5bb1, 17)
  VRQ_MD5_STEP(VRQ_F, b, c, d, a, x[11], 0x895cd7be, 22)
  VRQ_MD5_STEP(VRQ_F, a, b, c, d, x[12], 0x6b901122, 7)
  VRQ_MD5_STEP(VRQ_F, d, a, b, c, x[13], 0xfd987193, 12)
  VRQ_MD5_STEP(VRQ_F, c, d, a, b, x[14], 0xa679438e, 17)
  VRQ_MD5_STEP(VRQ_F, b, c, d, a, x[15], 0x49b40821, 22)

  VRQ_MD5_STEP(VRQ_G, a, b, c, d, x[1], 0xf61e2562, 5)
  VRQ_MD5_STEP(VRQ_G, d, a, b, c, x[6], 0xc040b340, 9)
  VRQ_MD5_STEP(VRQ_G, c, d, a, b, x[11], 0x265e5a51, 14)
  VRQ_MD5_STEP(VRQ_G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
  VRQ_MD5_STEP(VRQ_G, a, b, c, d, x[5], 0xd62f105d, 5)
  VRQ_MD5_STEP(VRQ_G, d, a, b, c, x[10], 0x02441453, 9)
  VRQ_MD5_STEP(VRQ_G, c, d, a, b, x[15], 0xd8a1e681, 14)
  VRQ_MD5_STEP(VRQ_G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
  VRQ_MD5_STEP(VRQ_G, a, b, c, d, x[9], 0x21e1cde6, 5)
  VRQ_MD5_STEP(VRQ_G, d, a, b, c, x[14], 0xc33707d6, 9)
  VRQ_MD5_STEP(VRQ_G, c, d, a, b, x[3], 0xf4d50d87, 14)
  VRQ_MD5_STEP(VRQ_G, b, c, d, a, x[8], 0x455a14ed, 20)
  VRQ_MD5_STEP(VRQ_G, a, b, c, d, x[13], 0xa9e3e905, 5)
  VRQ_MD5_STEP(VRQ_G, d, a, b, c, x[2], 0xfcefa3f8, 9)
  VRQ_MD5_STEP(VRQ_G, c, d, a, b, x[7], 0x676f02d9, 14)
  VRQ_MD5_STEP(VRQ_G, b, c, d, a, x[12], 0x8d2a4c8a, 20)

  VRQ_MD5_STEP(VRQ_H, a, b, c, d, x[5], 0xfffa3942, 4)
  VRQ_MD5_STEP(VRQ_H, d, a, b, c, x[8], 0x8771f681, 11)
  VRQ_MD5_STEP(VRQ_H, c, d, a, b, x[11], 0x6d9d6122, 16)
  VRQ_MD5_STEP(VRQ_H, b, c, d, a, x[14], 0xfde5380c, 23)
  VRQ_MD5_STEP(VRQ_H, a, b, c, d, x[1], 0xa4beea44, 4)
  VRQ_MD5_STEP(VRQ_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
  VRQ_MD5_STEP(VRQ_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
  VRQ_MD5_STEP(VRQ_H, b, c, d, a, x[10], 0xbebfbc70, 23)
  VRQ_MD5_STEP(VRQ_H, a, b, c, d, x[13], 0x289b7ec6, 4)
  VRQ_MD5_STEP(VRQ_H, d, a, b, c, x[0], 0xeaa127fa, 11)
  VRQ_MD5_STEP(VRQ_H, c, d, a, b, x[3], 0xd4ef3085, 16)
  VRQ_MD5_STEP(VRQ_H, b, c, d, a, x[6], 0x04881d05, 23)
  VRQ_MD5_STEP(VRQ_H, a, b, c, d, x[9], 0xd9d4d039, 4)
  VRQ_MD5_STEP(VRQ_H, d, a, b, c, x[12], 0xe6db99e5, 11)
  VRQ_MD5_STEP(VRQ_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
  VRQ_MD5_STEP(VRQ_H, b, c, d, a, x[2], 0xc4ac5665, 23)

  VRQ_MD5_STEP(VRQ_I, a, b, c, d, x[0], 0xf4292244, 6)
  VRQ_MD5_STEP(VRQ_I, d, a, b, c, x[7], 0x432aff97, 10)
  VRQ_MD5_STEP(VRQ_I, c, d, a, b, x[14], 0xab9423a7, 15)
  VRQ_MD5_STEP(VRQ_I, b, c, d, a, x[5], 0xfc93a039, 21)
  VRQ_MD5_STEP(VRQ_I, a, b, c, d, x[12], 0x655b59c3, 6)
  VRQ_MD5_STEP(VRQ_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
  VRQ_MD5_STEP(VRQ_I, c, d, a, b, x[10], 0xffeff47d, 15)
  VRQ_MD5_STEP(VRQ_I, b, c, d, a, x[1], 0x85845dd1, 21)
  VRQ_MD5_STEP(VRQ_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
  VRQ_MD5_STEP(VRQ_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
  VRQ_MD5_STEP(VRQ_I, c, d, a, b, x[6], 0xa3014314, 15)
  VRQ_MD5_STEP(VRQ_I, b, c, d, a, x[13], 0x4e0811a1, 21)
  VRQ_MD5_STEP(VRQ_I, a, b, c, d, x[4], 0xf7537e82, 6)
  VRQ_MD5_STEP(VRQ_I, d, a, b, c, x[11], 0xbd3af235, 10)
  VRQ_MD5_STEP(VRQ_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
  VRQ_MD5_STEP(VRQ_I, b, c, d, a, x[9], 0xeb86d391, 21)

  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::Update(const void* data, size_t length) {
  if (length == 0) return;  // an empty buffer may come with no pointer at all
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Counts every byte passed in, including the padding that Final adds. Final reads the count
  // before it adds that padding.
  length_ += length;
  // Completes a partly filled block first. If the new input does not fill it, the bytes stay
  // buffered.
  if (buffered_) {
    const size_t take = length < 64 - buffered_ ? length : 64 - buffered_;
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    length -= take;
    if (buffered_ < 64) return;
    Transform(buffer_);
    buffered_ = 0;
  }
  // Full blocks are hashed straight from the caller's memory. For example, with 60 bytes buffered
  // and 100 new bytes, 4 bytes complete the buffer, one 64-byte block is hashed in place, and 32
  // bytes are left in the buffer.
  for (; length >= 64; p += 64, length -= 64) Transform(p);
  if (length) std::memcpy(buffer_, p, length);
  buffered_ = length;
}

Md5Digest Md5::Final() {
  // Taken before padding, because the padding Updates below also raise length_.
  const uint64_t bits = length_ * 8;
  static const uint8_t kPad[64] = {0x80};
  // Pads with one 0x80 byte followed by zeros until 56 bytes of the block are filled. With 10
  // bytes buffered, 46 bytes of padding are added. With 60 buffered, 60 are added, running into a
  // second block. The 8 length bytes then complete the last block.
  Update(kPad, buffered_ < 56 ? 56 - buffered_ : 120 - buffered_);
  uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(bits >> (8 * i));
  Update(tail, 8);
  Md5Digest digest;
  // Each state word is written low byte first, state_[0] first.
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(state_[i] >> (8 * k));
  return digest;
}

Md5Digest DigestBuffer(const void* data, size_t length) {
  Md5 md5;
  md5.Update(data, length);
  return md5.Final();
}

std::string DigestHex(const Md5Digest& digest) { return BytesToHex(digest.data(), digest.size()); }

}  // namespace vrq
