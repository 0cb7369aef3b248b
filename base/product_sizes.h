// The sizes of the product's fixed tables, shared by the component rules, the package store
// and the program file table.
#pragma once

#include <cstdint>

namespace vrq {

constexpr int kComponentCount = 53;
constexpr int kProgramFileCount = 451;

// A run of entries in one of the product's lists.
struct ListRange {
  uint16_t first;
  uint16_t count;
};

}  // namespace vrq
