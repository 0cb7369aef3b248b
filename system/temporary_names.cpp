#include "system/temporary_names.h"

#include <cctype>
#include <cstdio>

namespace vrq {
namespace {

constexpr char kExtension[] = ".tmp";
constexpr size_t kExtensionLength = sizeof kExtension - 1;
constexpr size_t kPrefixLength = 3;

bool EndsWithExtension(const std::string& name) {
  if (name.size() < kExtensionLength) return false;
  for (size_t i = 0; i < kExtensionLength; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - kExtensionLength + i])) !=
        kExtension[i])
      return false;
  return true;
}

bool AllHex(const std::string& text, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return false;
  }
  return true;
}

}  // namespace

std::string BesideName(const std::string& destination_name, unsigned number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", number & 0xFFFFu);
  return destination_name.substr(0, kPrefixLength) + digits + kExtension;
}

std::string WorkingFileName(unsigned number) {
  char name[16];
  std::snprintf(name, sizeof name, "~vr%05x%s", number & 0xFFFFFu, kExtension);
  return name;
}

bool IsOwnTemporaryName(const std::string& name) {
  if (!EndsWithExtension(name) || name.find_first_of("\\/:") != std::string::npos) return false;
  const size_t body = name.size() - kExtensionLength;
  // A destination name shorter than three characters gives a shorter prefix.
  for (size_t prefix = 0; prefix <= kPrefixLength && prefix < body; ++prefix) {
    const size_t digits = body - prefix;
    if ((digits == 4 || digits == 5) && AllHex(name, prefix, body)) return true;
  }
  return false;
}

}  // namespace vrq
