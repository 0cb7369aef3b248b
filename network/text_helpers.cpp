#include "network/text_helpers.h"

#include "base/string_printf.h"

namespace vrq {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int AlphabetIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

constexpr uint32_t kInvalidData = 87;       // ERROR_INVALID_PARAMETER
constexpr uint32_t kBufferTooSmall = 122;   // ERROR_INSUFFICIENT_BUFFER

}  // namespace

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k)
      group = group << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k)
      out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

uint32_t Base64Decode(const std::string& text, size_t capacity, std::string* decoded,
                      size_t* length) {
  std::string bytes;
  uint32_t group = 0;
  int in_group = 0;
  bool ended = false;
  for (char c : text) {
    if (c == '=') {
      ended = true;
      break;
    }
    int value = AlphabetIndex(c);
    if (value < 0) continue;
    group = group << 6 | static_cast<uint32_t>(value);
    if (++in_group == 4) {
      bytes += static_cast<char>(group >> 16);
      bytes += static_cast<char>(group >> 8);
      bytes += static_cast<char>(group);
      group = 0;
      in_group = 0;
    }
  }
  if (in_group == 1 || (in_group != 0 && !ended)) return kInvalidData;
  if (in_group == 2) bytes += static_cast<char>(group >> 4);
  if (in_group == 3) {
    bytes += static_cast<char>(group >> 10);
    bytes += static_cast<char>(group >> 2);
  }
  *length = bytes.size();
  if (bytes.size() > capacity) {
    decoded->assign(bytes, 0, capacity);
    return kBufferTooSmall;
  }
  *decoded = std::move(bytes);
  return 0;
}

std::string WriteBForm(const std::string& text) {
  return text.empty() ? std::string() : "b?" + Base64Encode(text);
}

uint32_t ReadBForm(const std::string& stored, size_t capacity, std::string* text) {
  if (stored.compare(0, 2, "b?") != 0) {
    *text = stored;
    return 0;
  }
  size_t length = 0;
  const uint32_t rc = Base64Decode(stored.substr(2), capacity, text, &length);
  if (rc != 0) text->clear();
  return rc;
}

std::string BasicCredentials(const std::string& user, const std::string& password) {
  return Base64Encode(user + ":" + password);
}

std::string DurationText(uint32_t seconds) {
  const uint32_t within_hour = seconds % 3600;
  const uint32_t minutes = within_hour / 60;
  if (minutes > 0) return StringPrintf("%u:%02lu", minutes, static_cast<unsigned long>(within_hour % 60));
  return StringPrintf("%u s", within_hour);
}

}  // namespace vrq
