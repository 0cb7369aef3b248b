/*
 * Formats on the stack first, allocating only for texts of 512 characters or more.
 */
#include "base/string_printf.h"

#include <cstdio>
#include <vector>

namespace vrq {

std::string StringPrintfV(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // vsnprintf consumes its list, so the first pass uses a copy and args stays usable for the
  // second.
  va_copy(copy, args);
  int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, needed);
  // needed excludes the terminating null: a 600-character text gets a 601-byte buffer.
  std::vector<char> big(static_cast<size_t>(needed) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), needed);
}

std::string StringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = StringPrintfV(format, args);
  va_end(args);
  return text;
}

}  // namespace vrq
