#include <windows.h>

#include "network/error_codes.h"
#include "ui/string_table.h"

namespace vrq {
namespace {

constexpr int kUnknownErrorString = 2800;

std::string SystemMessage(uint32_t code, LangId language) {
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, language, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message;
  if (n && text) {
    message.assign(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
      message.pop_back();
  }
  if (text) LocalFree(text);
  return message;
}

}  // namespace

std::string ErrorMessageText(uint32_t code, LangId language, const MessageVariableExpander& expand) {
  std::string message = LoadRunString(kUnknownErrorString, language);
  if (code < 0x20000001 || code > 0x3FFFFFFF) {
    std::string system = SystemMessage(code, language);
    if (system.empty()) system = SystemMessage(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
    return system.empty() ? message : system;
  }
  const uint32_t n = code & ~kSetupErrorBase;
  if (n < kSetupErrorFamilySize) {
    std::string text = LoadRunString(kErrorMessageStringBase + static_cast<int>(n), language);
    if (!text.empty()) return expand(text);
  }
  return message;
}

std::string ErrorDetailsText(uint32_t code, LangId language) {
  if (code <= kSetupErrorBase || code >= 0x40000000) return std::string();
  const uint32_t n = code & ~kSetupErrorBase;
  if (n >= kSetupErrorFamilySize) return std::string();
  return LoadRunString(kErrorDetailsStringBase + static_cast<int>(n), language);
}

}  // namespace vrq
