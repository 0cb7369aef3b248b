// Installs the test program files of version B (tests/win/test_program_files.h) into a program
// folder, in a process of its own that a test can kill while it works. Arguments: program
// folder, temporary folder, bytes per file, the file (counted from 0 among those written; -1
// for none) and the piece of it (counted from 1) after whose write the run stops to wait, the
// name of the event it then sets. It waits for "<name>.release" (at most a minute) and goes on.
// Exits with the installation's result.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "network/transfer_progress.h"
#include "tests/win/test_program_files.h"
#include "update/program_installer.h"

int main(int argc, char** argv) {
  if (argc != 7) return ERROR_INVALID_PARAMETER;
  vrq::SetupLog log;
  vrq::SGW32P state(log);
  state.m_strProgramFolder = argv[1];
  state.m_strStorageFolder = argv[2];
  state.m_nOperation = vrq::INST_OP_INSTALL;
  vrq::test::TestProgramFiles files('B', std::strtoul(argv[3], nullptr, 10));
  const long stop_file = std::strtol(argv[4], nullptr, 10);
  const long stop_piece = std::strtol(argv[5], nullptr, 10);
  const HANDLE reached = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[6]);
  const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, (std::string(argv[6]) + ".release").c_str());

  vrq::ProgramInstaller installer(state, files.table());
  installer.installed_components.Set(0);
  installer.installed_components.Set(1);
  long file = -1, piece = 0;
  installer.set_progress([&](int code, int64_t, const std::string&) {
    if (code == vrq::kProgressStatusText) {
      ++file;
      piece = 0;
    } else if (code == vrq::kProgressBlock && file == stop_file && ++piece == stop_piece) {
      // In the middle of the file's write: its working file holds this many pieces.
      if (reached) SetEvent(reached);
      if (release) WaitForSingleObject(release, 60000);
    }
    return 0;
  });
  return static_cast<int>(installer.Extract());
}
