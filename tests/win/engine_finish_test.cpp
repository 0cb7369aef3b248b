// The last steps of the real engine's runs: the removal of a Windows Installer product, the
// restart question, and "/update" on a machine without the product. Lines logged after the log
// files are written reach only the continuous "/savelog" file of an installation.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/win/engine_fixture.h"
#include "tests/win/wine_machine.h"

namespace vrq {
namespace test {
namespace {

const char kInstallerProductKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{773410C0-7622-4949-A598-2F671CF337EA}";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class EngineFinishTest : public EngineTest {
 protected:
  void TearDown() override {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kInstallerProductKey);
    EngineTest::TearDown();
  }
  std::string saved_log() const { return source_folder_ + "\\saved.log"; }
};

TEST_F(EngineFinishTest, RegisteredInstallerProductIsRemovedByTheSystemsOwnMsiExecAfterTheLogs) {
  const std::string command = "\"" + SystemFolder() + "\\MsiExec.exe\" /qn /x"
                              "{773410C0-7622-4949-A598-2F671CF337EA}";
  for (const bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "registered" : "absent");
    if (registered) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kInstallerProductKey, 0, nullptr, 0,
                                KEY_WRITE, nullptr, &key, nullptr), 0);
      RegCloseKey(key);
    }
    DeleteFileA(saved_log().c_str());
    // An installation writes "/savelog" continuously, so what comes after the log files shows.
    RunEngine({"/install", "/verysilent", "/savelog", saved_log()});

    const std::string log = ReadWholeFile(saved_log());
    const size_t stopped = log.find("min/gen  Stopped: ");
    ASSERT_NE(stopped, std::string::npos) << log;
    if (!registered) {
      EXPECT_FALSE(Contains(log, "MsiExec")) << log;
      continue;
    }
    const size_t executing = log.find("vrb/sys  Executing:" + command + "\r\n");
    EXPECT_NE(executing, std::string::npos) << log;
    EXPECT_LT(stopped, executing) << log;
    EXPECT_TRUE(Contains(log, "vrb/sys  Executed:" + command + "\r\n")) << log;
  }
}

struct RestartCase {
  const char* name;
  std::vector<std::string> switches;
  const char* answers;
  bool asks;
};

// An earlier run's restart marker: the install asks about it (2205, answered No), and the run
// needs a restart because the old marker goes at the next one.
TEST_F(EngineFinishTest, RunThatNeedsARestartAsksUnlessForbiddenAndNoKeepsWindowsRunning) {
  // The installation's pre-run check notes first that ODBC is missing: the x86_64 engine
  // looks in the folder of 32-bit system files ("%SYS%"), whose library it cannot load.
  const RestartCase kCases[] = {
      {"asked", {}, "ok,no,no", true},
      {"noreboot", {"/noreboot"}, "ok,no", false},
  };
  int run = 0;
  for (const RestartCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each run its own marker name, through an OEM id: a marker that Windows already waits to
    // delete does not make a run need a restart again.
    const std::string oem = "finish" + std::to_string(++run);
    WriteWholeFile(program_folder_ + "\\Setup\\reboot" + oem + ".txt", "");
    DeleteFileA(ui_record_.c_str());
    DeleteFileA(saved_log().c_str());
    std::vector<std::string> arguments = {"/install", "/oem", oem, "/savelog", saved_log()};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    EXPECT_EQ(RunEngine(arguments, c.answers), 0x20000012u);

    std::vector<std::string> expected = {
        "Information\tYou don't have ODBC drivers installed, or they are corrupted.\\nYou can "
        "download them at http://www.microsoft.com/data/",
        "Question\tWindows has not been restarted since the last setup run that asked for it. "
        "Ravix! Setup may not work properly until you restart.\\n\\nDo you want to continue "
        "anyway?"};
    if (c.asks) expected.push_back("Ravix! Antivirus\tDo you want to restart Windows?");
    EXPECT_EQ(Boxes(), expected);
    const std::string log = ReadWholeFile(saved_log());
    EXPECT_TRUE(Contains(log, "min/gen  Stopped: ")) << log;
    EXPECT_FALSE(Contains(log, "Restart windows")) << log;
  }
}

struct UpdateCase {
  const char* source;
  std::vector<std::string> switches;
  DWORD code;
  const char* line;  // where the installation got to
};

// Without the product and without anything to install from, the installation that an update
// becomes must end with its error, never as done.
TEST_F(EngineFinishTest, UpdateWithoutTheProductBecomesAnInstallationThatDoesNotPassForDone) {
  const UpdateCase kCases[] = {
      // No server definitions without the product: no server to install from.
      {"internet", {}, 0x2000000Cu,
       "min/gen  Return code: 0x2000000C [Can't select any server for downloading (from 0).]"},
      // A self-extracting set whose folder holds no packages: no catalogue to install from.
      {"self-extracting set", {"/sfx"}, 0x20000011u,
       "min/gen  Return code: 0x20000011 [The package is broken.]"},
  };
  for (const UpdateCase& c : kCases) {
    SCOPED_TRACE(c.source);
    DeleteFileA((program_folder_ + "\\Setup\\setup.log").c_str());
    std::vector<std::string> arguments = {"/update", "/verysilent"};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    EXPECT_EQ(RunEngine(arguments), c.code);

    const std::string log = SetupLogText();
    const size_t update = log.find("vrb/gen  Operation set to INST_OP_UPDATE\r\n");
    const size_t install = log.find("vrb/gen  Operation set to INST_OP_INSTALL\r\n");
    EXPECT_NE(update, std::string::npos) << log;
    EXPECT_LT(update, install) << log;
    EXPECT_LT(install, log.find(c.line)) << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace test
}  // namespace vrq
