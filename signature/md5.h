// MD5 (RFC 1321): the digest that file signatures sign and that installed files are compared by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vrq {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
 public:
  Md5();
  void Update(const void* data, size_t length);
  Md5Digest Final();

 private:
  void Transform(const uint8_t* block);

  uint32_t state_[4];
  uint64_t length_ = 0;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

Md5Digest DigestBuffer(const void* data, size_t length);

// Lower-case hexadecimal, as digest tools print it.
std::string DigestHex(const Md5Digest& digest);

}  // namespace vrq
