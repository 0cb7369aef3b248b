#include "config/path_variables.h"

#include <strings.h>

#include "base/path_join.h"
#include "engine/run_state.h"

namespace vrq {
namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix, size_t* length) {
  *length = std::char_traits<char>::length(prefix);
  return text.size() >= *length && strncasecmp(text.c_str(), prefix, *length) == 0;
}

std::string SystemGroup(const SGW32P& state, const std::string& text) {
  const SystemFolders& f = state.m_systemFolders;
  const std::string sys = f.system_wow64.empty() ? f.system : f.system_wow64;
  const struct { const char* name; const std::string* folder; } kVariables[] = {
      {"%SYS%", &sys},
      {"%SYS64%", &f.system},
      {"%WINDIR%", &f.windows},
      {"%PRGFILES%", &f.program_files},
  };
  size_t length;
  for (const auto& v : kVariables)
    if (StartsWithNoCase(text, v.name, &length)) return JoinPath(*v.folder, text.substr(length));
  return text;
}

std::string EngineGroup(const SGW32P& state, const std::string& text) {
  if (!text.empty() && text[0] == '.') return JoinPath(state.m_strSourcePath, text.substr(1));

  const std::string& p = state.m_strProgramFolder;
  const std::string setup = JoinPath(p, "Setup");
  const std::string admin = JoinPath(setup, "admin");
  const bool admin_from_source = state.DldSrc == kDldSrcSfx || !state.m_bAlreadyInstalled;
  const struct { const char* name; std::string folder; } kVariables[] = {
      {"%ROPATH%", p},
      {"%RWPATH%", JoinPath(p, "DATA")},
      {"%TEMP%", state.m_strStorageFolder},
      {"%SETUPPATH%", setup},
      {"%ADMINSRCPATH%", admin_from_source ? state.m_strSourcePath : admin},
      {"%ADMINPATH%", admin},
      {"%VRQLOGPATH%", JoinPath(p, "DATA\\LOG")},
  };
  size_t length;
  for (const auto& v : kVariables)
    if (StartsWithNoCase(text, v.name, &length)) return JoinPath(v.folder, text.substr(length));
  if (StartsWithNoCase(text, "%LANGPATH%", &length)) {
    // This variable stands alone: whatever follows it is not part of the folder.
    const char* folder = LanguageFolderName(state.m_wLanguage);
    return *folder ? JoinPath(p, folder) : p;
  }
  const auto& expand = state.m_systemFolders.expand_environment;
  return expand ? expand(text) : text;
}

}  // namespace

const char* LanguageFolderName(int language) {
  switch (language) {
    case 1029: return "Czech";
    case 1031: return "German";
    case 1033: return "English";
    case 1034: return "Spanish";
    case 1036: return "French";
    case 1038: return "Hungarian";
    case 1040: return "Italian";
    case 1041: return "Japanese";
    case 1042: return "Korean";
    case 1043: return "Dutch";
    case 1045: return "Polish";
    case 1046: return "Portuguese";
    case 1049: return "Russian";
    case 1051: return "Slovak";
    default: return "";
  }
}

std::string ExpandPath(const SGW32P& state, const std::string& text, const char* file) {
  std::string path = EngineGroup(state, SystemGroup(state, text));
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return file ? JoinPath(path, file) : path;
}

}  // namespace vrq
