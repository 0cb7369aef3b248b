// Difference instructions written by hand, command by command, for fixtures that do not come
// from the publisher's own difference maker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packages/difference.h"

namespace vrq {
namespace test {

struct Instructions {
  std::vector<uint8_t> bytes;
  Instructions& Varint(uint32_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      bytes.push_back(v ? (b | 0x80) : b);
    } while (v);
    return *this;
  }
  Instructions& Op(int op, uint32_t length) { return Varint(length << 2 | op); }
  Instructions& Text(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // A literal command with its bytes.
  Instructions& Literal(const std::string& text) { return Op(kDiffOpLiteral, static_cast<uint32_t>(text.size())).Text(text); }
  Instructions& Copy(uint32_t length) { return Op(kDiffOpCopy, length); }
  Instructions& Forward(uint32_t distance, uint32_t length) { return Op(kDiffOpForward, length).Varint(distance); }
  Instructions& Backward(uint32_t distance, uint32_t length) { return Op(kDiffOpBackward, length).Varint(distance); }
  Instructions& End() { return Varint(0); }
};

}  // namespace test
}  // namespace vrq
