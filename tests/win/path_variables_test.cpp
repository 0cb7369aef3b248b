// Path variables from the system's own answers under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include "config/path_variables.h"
#include "engine/run_state_init.h"
#include "system/handles.h"

namespace vrq {
namespace {

TEST(PathVariablesOnWindows, SystemFoldersRegistryAndEnvironment) {
  SetupLog log;
  SGW32P state(log);
  InitialiseRunState(state);

  char windows[MAX_PATH], system[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  GetSystemDirectoryA(system, sizeof system);
  std::string program_files;
  RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion"), 0);
  ASSERT_EQ(key.ReadString("ProgramFilesDir", &program_files), 0);

  EXPECT_EQ(ExpandPath(state, "%WINDIR%", "win.ini"), std::string(windows) + "\\win.ini");
  EXPECT_EQ(ExpandPath(state, "%SYS64%"), system);
  EXPECT_EQ(state.m_strProgramFolder, program_files + "\\Vortiq Software\\Ravix4");
  EXPECT_EQ(ExpandPath(state, "%setuppath%", "setup.ini"),
            program_files + "\\Vortiq Software\\Ravix4\\Setup\\setup.ini");

  SetEnvironmentVariableA("VRQ_TEST_FOLDER", "C:\\from-env");
  EXPECT_EQ(ExpandPath(state, "%VRQ_TEST_FOLDER%\\x\\"), "C:\\from-env\\x");
  EXPECT_EQ(ExpandPath(state, "%NO_SUCH_VARIABLE_HERE%\\x"), "%NO_SUCH_VARIABLE_HERE%\\x");
}

}  // namespace
}  // namespace vrq
