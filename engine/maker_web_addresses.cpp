/*
 * Chooses, by run language id, which of the maker's support and web-site addresses the
 * installation shows; any id not singled out gets the general address.
 */
#include "engine/maker_web_addresses.h"

namespace vrq {
namespace {

constexpr LangId kLangCzech = 1029;
constexpr LangId kLangGerman = 1031;
constexpr LangId kLangSlovak = 1051;

}  // namespace

std::string MakerSupportAddress(LangId language) {
  if (language == kLangCzech) return "http://www.example.com/ravix/cz/";
  if (language == kLangGerman) return "http://www.example.com/ravix/de/";
  return "http://www.example.com/ravix/";
}

std::string MakerWebSiteAddress(LangId language) {
  if (language == kLangCzech || language == kLangSlovak) return "http://www.example.com/ravix/cz/";
  return "http://www.example.com/ravix/";
}

}  // namespace vrq
