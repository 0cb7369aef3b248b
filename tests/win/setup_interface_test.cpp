// The setup interface library as Windows' "Uninstall/Change" uses it: rundll32 with the short
// path of setiface.dll and ",RunSetup" (and the OEM id the engine wrote into the entry) starts the
// engine beside the library with its maintenance wizard, and nothing else.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/handles.h"
#include "tests/native/temp_folder.h"
#include "tests/win/process_runner.h"

namespace vrq {
namespace {

using test::ProgramFolder;
using test::ReadWholeFile;
using test::TempFolder;

constexpr DWORD kRundllWaitMs = 60000;
constexpr DWORD kMarkerWaitMs = 20000;
// How long a program that should not start is given to show itself anyway.
constexpr DWORD kAbsentWaitMs = 3000;

std::string ShortPath(const std::string& path) {
  char buffer[MAX_PATH] = "";
  const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  return n && n < sizeof buffer ? buffer : path;
}

std::string LongPath(const std::string& path) {
  char buffer[MAX_PATH] = "";
  const DWORD n = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
  std::string result = n && n < sizeof buffer ? buffer : path;
  for (char& c : result) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return result;
}

bool WaitForFile(const std::string& path, DWORD timeout_ms) {
  for (DWORD waited = 0;; waited += 50) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    if (waited >= timeout_ms) return false;
    Sleep(50);
  }
}

// A setup folder with a blank in its name (the short path is what the entry holds), the
// library, and the stand-in engine under the engine's name unless `with_engine` is false.
struct SetupFolder {
  explicit SetupFolder(bool with_engine = true) : path(scratch.path() + "\\Setup folder") {
    EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << GetLastError();
    EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\setiface.dll").c_str(), Library().c_str(), FALSE))
        << GetLastError();
    if (with_engine) PlantEngine(path);
  }
  std::string Library() const { return path + "\\setiface.dll"; }
  std::string Engine() const { return path + "\\setup_rx_pro.exe"; }
  static void PlantEngine(const std::string& folder) {
    EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\engine_stand_in.exe").c_str(),
                          (folder + "\\setup_rx_pro.exe").c_str(), FALSE))
        << GetLastError();
  }
  TempFolder scratch;
  std::string path;
};

// Runs "rundll32 <short library path>,RunSetup<tail>" from `current_folder` and waits for it.
void RunSetupEntry(const SetupFolder& setup, const std::string& tail,
                   const std::string& current_folder) {
  char system[MAX_PATH] = "";
  ASSERT_NE(GetSystemDirectoryA(system, sizeof system), 0u);
  std::string command = "rundll32 " + ShortPath(setup.Library()) + ",RunSetup" + tail;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA((std::string(system) + "\\rundll32.exe").c_str(), &command[0],
                             nullptr, nullptr, FALSE, 0, nullptr, current_folder.c_str(),
                             &startup, &process))
      << GetLastError();
  ScopedHandle process_handle(process.hProcess), thread(process.hThread);
  ASSERT_EQ(WaitForSingleObject(process.hProcess, kRundllWaitMs), WAIT_OBJECT_0)
      << "rundll32 did not return";
}

struct Marker {
  std::string folder, program, tail;
};

// The stand-in's record: its working folder, the program as quoted, what follows the quotes.
Marker ReadMarker(const std::string& engine) {
  const std::string text = ReadWholeFile(engine + ".ran");
  Marker marker;
  const size_t line = text.find('\n');
  marker.folder = text.substr(0, line);
  const std::string rest = line == std::string::npos ? "" : text.substr(line + 1);
  const std::string command = rest.substr(0, rest.find('\n'));
  if (command.size() > 1 && command[0] == '"') {
    const size_t close = command.find('"', 1);
    marker.program = command.substr(1, close - 1);
    marker.tail = close == std::string::npos ? "" : command.substr(close + 1);
  }
  return marker;
}

TEST(SetupInterface, RunSetupStartsTheEngineBesideItWithTheMaintenanceWizard) {
  struct Case {
    const char* entry_tail;  // what follows ",RunSetup" in the uninstall entry
    const char* engine_tail;  // what follows the engine's quoted path
  };
  for (const Case& c : {Case{"", " /uninstwiz"}, Case{" ACME", " /uninstwiz /oem ACME"},
                        Case{" Oem-2_b", " /uninstwiz /oem Oem-2_b"}}) {
    SCOPED_TRACE(std::string("entry tail '") + c.entry_tail + "'");
    SetupFolder setup;
    TempFolder elsewhere;
    RunSetupEntry(setup, c.entry_tail, elsewhere.path());
    ASSERT_TRUE(WaitForFile(setup.Engine() + ".ran", kMarkerWaitMs)) << "the engine was not started";
    const Marker marker = ReadMarker(setup.Engine());
    EXPECT_EQ(LongPath(marker.program), LongPath(setup.Engine()));
    EXPECT_EQ(marker.tail, c.engine_tail);
    // The engine takes its companion files from its own folder, not from rundll32's.
    EXPECT_EQ(LongPath(marker.folder), LongPath(setup.path));
  }
}

TEST(SetupInterface, AnOemIdThatIsNoPlainTokenStartsNothing) {
  const std::string long_id(65, 'a');
  for (const std::string tail :
       {std::string(" ACME /forceinstall"), std::string(" \"ACME\""), std::string(" ACME/x"),
        std::string(" /update"), std::string(" a\\b"), std::string(" a.b"), " " + long_id}) {
    SCOPED_TRACE("entry tail '" + tail + "'");
    SetupFolder setup;
    TempFolder elsewhere;
    RunSetupEntry(setup, tail, elsewhere.path());
    EXPECT_FALSE(WaitForFile(setup.Engine() + ".ran", kAbsentWaitMs))
        << "started with: " << ReadMarker(setup.Engine()).tail;
  }
}

TEST(SetupInterface, AProgramOfTheEngineNameInTheCurrentFolderOrOnPathDoesNotRun) {
  SetupFolder setup(false);
  TempFolder current, on_path;
  SetupFolder::PlantEngine(current.path());
  SetupFolder::PlantEngine(on_path.path());
  char old_path[32768] = "";
  const DWORD n = GetEnvironmentVariableA("PATH", old_path, sizeof old_path);
  ASSERT_TRUE(n > 0 && n < sizeof old_path);
  ASSERT_TRUE(SetEnvironmentVariableA("PATH", (on_path.path() + ";" + old_path).c_str()));
  RunSetupEntry(setup, "", current.path());
  SetEnvironmentVariableA("PATH", old_path);
  const std::string planted[] = {current.File("setup_rx_pro.exe.ran"),
                                 on_path.File("setup_rx_pro.exe.ran")};
  EXPECT_FALSE(WaitForFile(planted[0], kAbsentWaitMs)) << "the current folder's program ran";
  EXPECT_FALSE(WaitForFile(planted[1], 0)) << "the program on PATH ran";
}

}  // namespace
}  // namespace vrq
