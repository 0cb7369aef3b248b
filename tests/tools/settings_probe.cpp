// Saves setup.ini for a product folder with the given proxy user and password, in a process of
// its own, so that a test can run it on a system set up to fail. Arguments: program folder,
// proxy user, proxy password, log file. Exits with the save's result.
#include "config/setup_settings.h"
#include "system/system_information.h"

int main(int argc, char** argv) {
  if (argc != 5) return 87;  // ERROR_INVALID_PARAMETER
  vrq::SetupLog log;
  vrq::SGW32P state(log);
  vrq::ReadOsFacts(state);
  vrq::PackageStore store(state.m_partsWanted);
  vrq::SetupSettings settings(state, store);
  state.m_strProgramFolder = argv[1];
  state.m_connection.proxy_user = argv[2];
  state.m_connection.proxy_password = argv[3];
  state.m_partsWanted.ClearAll();  // setup.ini alone: no product values in the registry
  state.m_nOperation = vrq::INST_OP_UPDATE;
  const uint32_t result = settings.SaveSettings();
  log.SaveTo(argv[4], vrq::lvl::dbg, vrq::kLogFormatText);
  return static_cast<int>(result);
}
