// A fixed-size set of bits: bit i is bit (i mod 32) of word i / 32. Used for components,
// offered operations, wanted parts and program files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrq {

class FileBitmap {
 public:
  FileBitmap() = default;
  FileBitmap(size_t bit_count, bool all_set);

  size_t size() const { return bit_count_; }

  void SetAll();
  void ClearAll();
  // Takes the other set's bits up to the smaller of the two sizes; this set keeps its size.
  void CopyFrom(const FileBitmap& other);
  size_t CountSet() const;

  // Bits outside the set read as clear and are not stored.
  bool Test(size_t bit) const;
  void Set(size_t bit);
  void Clear(size_t bit);

  // Each word as its four bytes least significant first, "%02X" each.
  std::string ToText() const;
  // Two hexadecimal digits per byte in the same order; stops at the last word of this set or
  // at the end of the text. Returns false when a character is not a hexadecimal digit.
  bool FromText(const std::string& text);

 private:
  void ClearUnusedBits();

  size_t bit_count_ = 0;
  std::vector<uint32_t> words_;
};

}  // namespace vrq
