// Zeroes a buffer of secrets on every way out of the scope that holds it.
#pragma once

#include <cstdint>
#include <vector>

namespace vrq {

class ScopedWipe {
 public:
  explicit ScopedWipe(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;
  ~ScopedWipe() {
    // Volatile: stores to memory about to be freed are otherwise dropped by the compiler.
    volatile uint8_t* at = bytes_.data();
    for (size_t i = 0; i < bytes_.size(); ++i) at[i] = 0;
  }

 private:
  std::vector<uint8_t>& bytes_;
};

}  // namespace vrq
