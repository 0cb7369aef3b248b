// setup.ini as the real engine saves it at a run's finish, with the engine killed while half of
// the new text is written (the test build's hold, tests/hooks/ini_save_hold_hook_win.cpp): the
// file is the old one whole, and a save let through keeps every line it does not change. The
// half-written new text beside it is gone after the next run.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "system/handles.h"
#include "system/temporary_names.h"
#include "tests/win/hook_hold.h"
#include "tests/win/engine_fixture.h"

namespace vrq {
namespace test {
namespace {

// While it stands, the engine holds in the middle of each save of the named settings file.
struct SettingsSaveHold : test::HookHold {
  SettingsSaveHold(const std::string& name, const std::string& file)
      : HookHold("VRQ_SETTINGS_HOLD", "VRQ_SETTINGS_HOLD_FILE", name, file) {}
};

// The files beside setup.ini with names of the engine's temporary forms.
std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : FilesInFolder(folder))
    if (IsOwnTemporaryName(name)) found.push_back(JoinPath(folder, name));
  return found;
}

std::string Setting(const std::string& ini, const char* section, const char* key) {
  char value[1024];
  const DWORD n = GetPrivateProfileStringA(section, key, "<none>", value, sizeof value, ini.c_str());
  return std::string(value, n);
}

TEST_F(EngineTest, SettingsSaveKilledHalfWayLeavesTheOldFileWholeAndTheNextRunClearsItsNewText) {
  RegisterInstalledProduct(549);
  WriteWholeFile(program_folder_ + "\\rxhRavix.exe", "MZ");
  const std::string setup_ini = program_folder_ + "\\Setup\\setup.ini";
  // The installation's identity, speed and proxy, with lines the engine never writes.
  const std::string kept =
      "; kept by hand\r\n[Common]\r\nGUID={5D2A0C11-7E43-4B8A-9F10-2C3B4D5E6F70}\r\nNetAcc=2\r\n"
      "NetIP=proxy.lan\r\nNetPort=3128\r\n\r\n[DownloadSettings]\r\nSpeed=56\r\n\r\n";
  const std::string before = kept + "[UpdateSummary]\r\nPartsWanted=04000000\r\n";
  ASSERT_TRUE(WriteWholeFile(setup_ini, before));
  const std::string setup_folder = program_folder_ + "\\Setup";
  ASSERT_TRUE(TemporaryFilesIn(setup_folder).empty());
  std::string half_written;  // what the killed save left beside the file

  const std::string name = "vrq-settings-save-" + std::to_string(GetCurrentProcessId());
  const ScopedHandle held(CreateEventA(nullptr, TRUE, FALSE, (name + ".held").c_str()));
  const ScopedHandle release(CreateEventA(nullptr, TRUE, FALSE, (name + ".release").c_str()));
  ASSERT_TRUE(held && release);
  const SettingsSaveHold hold(name, "setup.ini");

  // A run from a self-extracting package works in the package's folder, which it leaves as it
  // is: no storage folder of its own, whose removal at the end clears the program folder's
  // "*.tmp" files.
  const std::string package_folder = source_folder_ + "\\package";
  CreateTree(package_folder);
  const struct {
    const char* what;
    bool kill;
    bool from_package;
  } kCases[] = {{"killed in the middle of the save", true, false},
                {"let through", false, false},
                {"killed again", true, false},
                {"let through in a run from a self-extracting package", false, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string previous = ReadWholeFile(setup_ini);
    ResetEvent(held.get());
    if (c.kill)
      ResetEvent(release.get());
    else
      SetEvent(release.get());
    std::vector<std::string> arguments = {"/checkpushreq", "not-a-request"};
    if (c.from_package) arguments.insert(arguments.begin(), {"/sfxstorage", package_folder});
    const ScopedHandle engine(StartEngine(arguments, UiEnvironment("ok")));
    ASSERT_TRUE(engine);
    HANDLE either[] = {held.get(), engine.get()};
    ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, 60000), WAIT_OBJECT_0)
        << "the engine ended or did not reach the save\n" << SetupLogText();
    if (c.kill) ASSERT_TRUE(TerminateProcess(engine.get(), 1));
    ASSERT_EQ(WaitForSingleObject(engine.get(), 60000), WAIT_OBJECT_0);
    const std::string after = ReadWholeFile(setup_ini);
    if (c.kill) {
      EXPECT_EQ(after, previous);
      const std::vector<std::string> left = TemporaryFilesIn(setup_folder);
      ASSERT_EQ(left.size(), 1u);
      half_written = left[0];
      continue;
    }
    EXPECT_FALSE(PathExists(half_written)) << half_written;
    EXPECT_TRUE(TemporaryFilesIn(setup_folder).empty());
    DWORD code = 0;
    GetExitCodeProcess(engine.get(), &code);
    EXPECT_EQ(code, 0x20000001u) << SetupLogText();
    EXPECT_EQ(after.rfind(kept + "[UpdateSummary]\r\n", 0), 0u) << after;
    EXPECT_EQ(Setting(setup_ini, "UpdateSummary", "PartsWanted"), "0F000000");
    EXPECT_EQ(Setting(setup_ini, "Common", "GUID"), "{5D2A0C11-7E43-4B8A-9F10-2C3B4D5E6F70}");
  }
}

}  // namespace
}  // namespace test
}  // namespace vrq
