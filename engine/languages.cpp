/*
 * Maps between the run languages' three-letter codes and language ids, and picks the run language
 * for a user's language.
 */
#include "engine/languages.h"


namespace vrq {
namespace {

struct LanguageCode { const char* code; LangId language; };

const LanguageCode kLanguageCodes[] = {
    {"cze", 1029}, {"eng", 1033}, {"esp", 1034}, {"ger", 1031}, {"fre", 1036}, {"ita", 1040},
    {"pol", 1045}, {"dut", 1043}, {"por", 1046}, {"hun", 1038}, {"jap", 1041}, {"svk", 1051},
    {"rus", 1049}, {"kor", 1042}, {"srb", 2074}, {"fin", 1035}, {"tur", 1055},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsRunLanguage(LangId language) {
  for (const LanguageCode& entry : kLanguageCodes)
    if (entry.language == language) return true;
  return false;
}

LangId NormaliseLanguage(LangId language) {
  // Any id outside the table becomes English.
  return IsRunLanguage(language) ? language : kLangEnglish;
}

LangId LanguageFromCode(const std::string& code) {
  for (const LanguageCode& entry : kLanguageCodes)
    if (code == entry.code) return entry.language;
  // A code not in the table is read as hex up to its first non-hex character: "409" gives 0x409,
  // which is 1033, and "xyz" gives 0.
  uint32_t value = 0;
  for (char c : code) {
    int digit = HexDigit(c);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return static_cast<LangId>(value);
}

LangId RunLanguageForUserLanguage(LangId user_language) {
  // Each run language but English is the only one of its primary language (its low ten bits).
  const LangId primary = user_language & 0x3FF;
  // Example: 1050 & 0x3FF is 26, which matches 2074, so that entry is returned. A primary that no
  // entry shares gives English.
  for (const LanguageCode& entry : kLanguageCodes)
    if ((entry.language & 0x3FF) == primary) return entry.language;
  return kLangEnglish;
}

}  // namespace vrq
