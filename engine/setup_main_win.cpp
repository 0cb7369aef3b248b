// setup_rx_pro: installs, repairs, changes, removes and updates the product; one operation a
// run, chosen by the command line, ending with a 32-bit return code as the exit code.
#include <windows.h>

#include "base/engine_build.h"
#include "config/ini_save_hold.h"
#include "engine/build_program_files.h"
#include "engine/run_state_init.h"
#include "engine/setup_run.h"
#include "network/transfer_limits_for_process.h"
#include "system/file_moves.h"
#include "ui/windows_user_interface.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
  vrq::SetEngineBuild(vrq::BuildEngineBuild());
  vrq::SetIniSaveHold(vrq::IniSaveHoldForProcess());
  vrq::SetPlacingHold(vrq::PlacingHoldForProcess());
  vrq::SetupLog log;
  vrq::SGW32P state(log);
  vrq::InitialiseRunState(state);

  std::unique_ptr<vrq::UserInterface> ui = vrq::UserInterfaceForProcess();
  vrq::SetUserInterface(ui.get());
  vrq::SetupRun run(state, &vrq::BuildProgramFileTable());
  run.set_transfer_limits(vrq::TransferLimitsForProcess());
  uint32_t code = run.Execute(command_line ? command_line : "");
  vrq::SetUserInterface(nullptr);
  return static_cast<int>(code);
}
