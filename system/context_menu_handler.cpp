#include "system/context_menu_handler.h"

namespace vrq {
namespace {

// Not isxdigit: the C library of Windows 95 and NT 4 lacks it.
bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

const char kProductContextMenuHandlerName[] = "ravix";

std::vector<HandlerRegistryValue> ContextMenuHandlerValues(const std::string& name,
                                                           const std::string& class_id,
                                                           const std::string& library) {
  const std::string server = "CLSID\\" + class_id + "\\InProcServer32";
  return {
      {false, "*\\shellex\\ContextMenuHandlers\\" + name, "", class_id},
      {false, name + "\\ShellEx\\ContextMenuHandlers", "", class_id},
      {false, "Folder\\shellex\\ContextMenuHandlers\\" + name, "", class_id},
      {false, "CLSID\\" + class_id, "", name},
      {false, server, "", library},
      {false, server, "ReleaseName", library},
      {false, server, "ThreadingModel", "Apartment"},
      {true, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved", class_id,
       name},
  };
}

bool IsClassIdText(const std::string& text) {
  static const char kPattern[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  if (text.size() != sizeof kPattern - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (kPattern[i] == 'x' ? !IsHexDigit(c) : c != kPattern[i]) return false;
  }
  return true;
}

bool IsHandlerName(const std::string& name) {
  return !name.empty() && name.find('\\') == std::string::npos;
}

}  // namespace vrq
