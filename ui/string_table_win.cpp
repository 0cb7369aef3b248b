#include <windows.h>

#include "ui/string_table.h"

namespace vrq {

namespace {

std::string LoadStringIn(int id, LangId language) {
  // Strings are stored in blocks of sixteen, each a length-prefixed UTF-16 text.
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC block = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), language);
  if (!block) return std::string();
  HGLOBAL loaded = LoadResource(module, block);
  const WCHAR* p = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
  if (!p) return std::string();
  for (int i = 0; i < id % 16; ++i) p += 1 + *p;
  const int length = *p;
  if (length == 0) return std::string();
  int bytes = WideCharToMultiByte(CP_ACP, 0, p + 1, length, nullptr, 0, nullptr, nullptr);
  std::string text(bytes, '\0');
  WideCharToMultiByte(CP_ACP, 0, p + 1, length, &text[0], bytes, nullptr, nullptr);
  return text;
}

}  // namespace

std::string LoadRunString(int id, LangId language) {
  std::string text = LoadStringIn(id, language);
  // A text not yet translated is shown in English rather than not at all.
  if (text.empty() && language != kLangEnglish) text = LoadStringIn(id, kLangEnglish);
  return text;
}

}  // namespace vrq
