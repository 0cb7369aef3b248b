/*
 * Converts between hexadecimal digits and numbers or bytes.
 */
#include "base/hex_text.h"

namespace vrq {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t LeadingHex(const std::string& text, size_t from) {
  uint32_t value = 0;
  for (size_t i = from; i < text.size() && HexDigitValue(text[i]) >= 0; ++i)
    value = value * 16 + static_cast<uint32_t>(HexDigitValue(text[i]));
  return value;
}

std::string BytesToHex(const uint8_t* bytes, size_t length, bool upper_case) {
  const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (size_t i = 0; i < length; ++i) {
    // The high nibble comes first: byte 171 gives 'a' then 'b'.
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

}  // namespace vrq
