// Texts shown to users come from the string table of the run language.
#pragma once

#include <string>

#include "base/languages.h"

namespace vrq {

// String `id` of the running program in `language`, else in English; empty when neither has it.
std::string LoadRunString(int id, LangId language);

}  // namespace vrq
