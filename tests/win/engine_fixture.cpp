/*
 * Gives each engine test its own scratch setup and removes it again. SetUp takes the default
 * program folder from the engine's run-state initialisation and recreates it holding only its two
 * log folders. It then copies setup_rx_pro.exe from ProgramFolder() into a new temporary folder.
 * RunEngine and StartEngine launch that copy, and UiEnvironment tells it how to answer message
 * boxes and where to record them. The log readers and Boxes return what a run left. TearDown
 * deletes both folders and the product key, and every path field is empty until SetUp has run.
 */
#include "tests/win/engine_fixture.h"

#include <shellapi.h>

#include <sstream>

#include "engine/run_state_init.h"

namespace vrq {
namespace test {

namespace {
// The key RegisterInstalledProduct writes and TearDown deletes under HKEY_LOCAL_MACHINE.
const char kProductKey[] = "Software\\Vortiq Software\\Ravix\\4.0";
}  // namespace

// Does nothing when the path is missing; otherwise the shell deletes it recursively with no
// prompts or error UI, and the result is not checked.
void RemoveTree(const std::string& path) {
  if (!PathExists(path)) return;
  std::string from = path + '\0';  // SHFileOperation wants a double-terminated list
  SHFILEOPSTRUCTA op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationA(&op);
}

void CreateTree(const std::string& path) {
  // Creates each ancestor in turn. The search starts at index 3 to pass the drive root, so
  // "C:\a\b" creates "C:\a" and then "C:\a\b". Folders that already exist just make
  // CreateDirectoryA fail, which is ignored.
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  CreateDirectoryA(path.c_str(), nullptr);
}

void EngineTest::SetUp() {
  SetupLog log;
  SGW32P state(log);
  InitialiseRunState(state);
  program_folder_ = state.m_strProgramFolder;
  // An empty folder would send RemoveTree and CreateTree to relative paths.
  ASSERT_FALSE(program_folder_.empty());
  // Starts from nothing, dropping whatever an earlier test left.
  RemoveTree(program_folder_);
  // The folders the log files go to; the product itself is not installed.
  CreateTree(program_folder_ + "\\Setup");
  CreateTree(program_folder_ + "\\DATA\\Log");

  char temp[MAX_PATH];
  // The temporary path ends with a backslash, so the folder name is appended directly.
  GetTempPathA(sizeof temp, temp);
  // A folder of its own for every test: a copy of the engine never takes the path of one that
  // has just ended, whose image Wine may still hold (a start then failed once with error 1359).
  static int tests = 0;
  // The second test in process 1234 gets "vrq-engine-1234-2".
  source_folder_ = std::string(temp) + "vrq-engine-" + std::to_string(GetCurrentProcessId()) +
                   "-" + std::to_string(++tests);
  RemoveTree(source_folder_);
  CreateTree(source_folder_);
  engine_ = source_folder_ + "\\setup_rx_pro.exe";
  // FALSE lets the copy overwrite a file already there.
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\setup_rx_pro.exe").c_str(), engine_.c_str(), FALSE));
  ui_record_ = source_folder_ + "\\boxes.txt";
}

void EngineTest::RegisterInstalledProduct(DWORD setup_version) {
  HKEY key;
  // The ASSERT only returns from this helper, so the calling test goes on running.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr), 0);
  // Four bytes for the DWORD; the string's size includes its terminator.
  RegSetValueExA(key, "SetupVersion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&setup_version), 4);
  RegSetValueExA(key, "Ravix4ProgramFolder", 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(program_folder_.c_str()),
                 static_cast<DWORD>(program_folder_.size() + 1));
  RegCloseKey(key);
}

void EngineTest::TearDown() {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProductKey);
  RemoveTree(program_folder_);
  RemoveTree(source_folder_);
}

std::map<std::string, std::string> EngineTest::UiEnvironment(const std::string& answers) const {
  return {{"VRQ_UI_ANSWERS", answers}, {"VRQ_UI_RECORD", ui_record_}};
}

DWORD EngineTest::RunEngine(const std::vector<std::string>& arguments, const std::string& answers,
                            const std::map<std::string, std::string>& extra_environment) {
  auto environment = UiEnvironment(answers);
  // map::insert keeps keys already present, so extra_environment cannot replace VRQ_UI_ANSWERS or
  // VRQ_UI_RECORD.
  environment.insert(extra_environment.begin(), extra_environment.end());
  ProcessResult result = RunProgram(engine_, arguments, environment);
  // A failed start or a timeout is reported without stopping the test, and exit_code is returned
  // all the same.
  EXPECT_TRUE(result.started) << "error " << result.start_error;
  EXPECT_FALSE(result.timed_out);
  return result.exit_code;
}

HANDLE EngineTest::StartEngine(const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment) {
  // Only the caller's environment is passed, so no answers or record are set unless the caller
  // includes UiEnvironment's.
  return StartProgram(engine_, arguments, environment);
}

std::string EngineTest::SetupLogText() const {
  return ReadWholeFile(program_folder_ + "\\Setup\\setup.log");
}

std::string EngineTest::TabLogText() const {
  return ReadWholeFile(program_folder_ + "\\DATA\\Log\\Setup.log");
}

std::vector<std::string> EngineTest::Boxes() const {
  std::vector<std::string> boxes;
  std::istringstream lines(ReadWholeFile(ui_record_));
  // One entry per line of the record file.
  for (std::string line; std::getline(lines, line);) boxes.push_back(line);
  return boxes;
}

}  // namespace test
}  // namespace vrq
