#include "base/file_bitmap.h"

#include <cstdio>

#include "base/hex_text.h"

namespace vrq {

FileBitmap::FileBitmap(size_t bit_count, bool all_set)
    : bit_count_(bit_count), words_((bit_count + 31) / 32, all_set ? 0xFFFFFFFFu : 0u) {
  ClearUnusedBits();
}

void FileBitmap::SetAll() {
  for (uint32_t& w : words_) w = 0xFFFFFFFFu;
  ClearUnusedBits();
}

void FileBitmap::ClearAll() {
  for (uint32_t& w : words_) w = 0;
}

void FileBitmap::CopyFrom(const FileBitmap& other) {
  size_t n = bit_count_ < other.bit_count_ ? bit_count_ : other.bit_count_;
  for (size_t i = 0; i < n; ++i) {
    if (other.Test(i)) Set(i); else Clear(i);
  }
}

size_t FileBitmap::CountSet() const {
  size_t count = 0;
  for (uint32_t w : words_)
    for (; w; w &= w - 1) ++count;
  return count;
}

bool FileBitmap::Test(size_t bit) const {
  return bit < bit_count_ && (words_[bit / 32] >> (bit % 32)) & 1u;
}

void FileBitmap::Set(size_t bit) {
  if (bit < bit_count_) words_[bit / 32] |= 1u << (bit % 32);
}

void FileBitmap::Clear(size_t bit) {
  if (bit < bit_count_) words_[bit / 32] &= ~(1u << (bit % 32));
}

std::string FileBitmap::ToText() const {
  std::string text;
  char byte_text[3];
  for (uint32_t w : words_) {
    for (int b = 0; b < 4; ++b) {
      std::snprintf(byte_text, sizeof byte_text, "%02X", (w >> (8 * b)) & 0xFFu);
      text += byte_text;
    }
  }
  return text;
}

bool FileBitmap::FromText(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size() && i / 8 < words_.size(); i += 2) {
    int high = HexDigitValue(text[i]), low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    uint32_t& w = words_[i / 8];
    const int shift = 8 * static_cast<int>((i / 2) % 4);
    w = (w & ~(0xFFu << shift)) | (static_cast<uint32_t>(high * 16 + low) << shift);
  }
  ClearUnusedBits();
  return true;
}

void FileBitmap::ClearUnusedBits() {
  if (bit_count_ % 32 && !words_.empty()) words_.back() &= (1u << (bit_count_ % 32)) - 1;
}

}  // namespace vrq
