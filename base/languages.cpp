/*
 * Keeps the run languages in one table of three-letter codes and LANGIDs, which every function
 * here searches in table order.
 */
#include "base/languages.h"

#include "base/hex_text.h"


namespace vrq {
namespace {

struct LanguageCode { const char* code; LangId language; };

const LanguageCode kLanguageCodes[] = {
    {"cze", 1029}, {"eng", 1033}, {"esp", 1034}, {"ger", 1031}, {"fre", 1036}, {"ita", 1040},
    {"pol", 1045}, {"dut", 1043}, {"por", 1046}, {"hun", 1038}, {"jap", 1041}, {"svk", 1051},
    {"rus", 1049}, {"kor", 1042}, {"srb", 2074}, {"fin", 1035}, {"tur", 1055},
};

}  // namespace

bool IsRunLanguage(LangId language) {
  for (const LanguageCode& entry : kLanguageCodes)
    if (entry.language == language) return true;
  return false;
}

LangId NormaliseLanguage(LangId language) {
  return IsRunLanguage(language) ? language : kLangEnglish;
}

// The codes are matched exactly first; otherwise "409" gives 0x409 = 1033, and "xyz" gives 0.
LangId LanguageFromCode(const std::string& code) {
  for (const LanguageCode& entry : kLanguageCodes)
    if (code == entry.code) return entry.language;
  return static_cast<LangId>(LeadingHex(code));
}

LangId RunLanguageForUserLanguage(LangId user_language) {
  // Each run language but English is the only one of its primary language (its low ten bits).
  const LangId primary = user_language & 0x3FF;
  // A match on primary language alone: 3082 (0xC0A) keeps 0x0A, as 1034 (0x40A) does, so it gets
  // 1034; a primary in no entry falls to English.
  for (const LanguageCode& entry : kLanguageCodes)
    if ((entry.language & 0x3FF) == primary) return entry.language;
  return kLangEnglish;
}

}  // namespace vrq
