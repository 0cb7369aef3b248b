#include <windows.h>

#include <cstdlib>

#include "engine/run_state_init.h"
#include "network/guid_text.h"
#include "system/system_information.h"

namespace vrq {

void InitialiseRunState(SGW32P& state) {
  ReadOsFacts(state);

  char module[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, module, sizeof module);
  std::string folder(module, n < sizeof module ? n : 0);
  size_t slash = folder.find_last_of('\\');
  state.m_strSourcePath = slash == std::string::npos ? std::string() : folder.substr(0, slash);

  state.m_wLanguage = RunLanguageForUserLanguage(GetUserDefaultLangID());
  state.m_strProgramFolder = ExpandPath(state, SGW32P::kDefaultProgramFolder);
  NewGuidText(&state.m_strGuid);
  // The choice of update server draws from the runtime's generator: seeded once per run.
  std::srand(GetTickCount());
}

}  // namespace vrq
