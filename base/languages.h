// The seventeen run languages and the "/lang" codes that name them.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

using LangId = uint16_t;

constexpr LangId kLangEnglish = 1033;

bool IsRunLanguage(LangId language);

// Any LANGID that is not a run language becomes English.
LangId NormaliseLanguage(LangId language);

// A "/lang" value: one of the three-letter codes (case-sensitive), else its leading hexadecimal
// digits (none gives 0). The result is not yet normalised.
LangId LanguageFromCode(const std::string& code);

// The run language for the user's default LANGID, chosen by its primary language.
LangId RunLanguageForUserLanguage(LangId user_language);

}  // namespace vrq
