// How often a text holds a part (overlapping matches count): log lines counted in tests.
#pragma once

#include <cstddef>
#include <string>

namespace vrq {
namespace test {

inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

}  // namespace test
}  // namespace vrq
