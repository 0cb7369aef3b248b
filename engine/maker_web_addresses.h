// The maker's web addresses the installation points users to, by run language.
#pragma once

#include <string>

#include "base/languages.h"

namespace vrq {

// For the uninstall entry's help, information and update links: one for Czech, one for German,
// one for every other language.
std::string MakerSupportAddress(LangId language);

// For the web-site shortcut: one for Czech and Slovak, one for every other language.
std::string MakerWebSiteAddress(LangId language);

}  // namespace vrq
