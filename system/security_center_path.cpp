#include "system/security_center_path.h"

namespace vrq {
namespace {

void AppendHex(std::string& text, uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    text += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string BracedGuidText(const InstanceGuid& guid) {
  std::string text = "{";
  AppendHex(text, guid.data1, 8);
  text += '-';
  AppendHex(text, guid.data2, 4);
  text += '-';
  AppendHex(text, guid.data3, 4);
  text += '-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) text += '-';
    AppendHex(text, guid.data4[i], 2);
  }
  return text + "}";
}

std::string AntiVirusProductPath(const InstanceGuid& guid) {
  return "AntiVirusProduct.instanceGuid=\"" + BracedGuidText(guid) + "\"";
}

}  // namespace vrq
