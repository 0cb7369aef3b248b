// What the real engine's installation of release A leaves, and the fixture that lays out A's
// server for it: the registry, the service manager and the program files read back.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_listing.h"
#include "engine/build_program_files.h"
#include "engine/components.h"
#include "tests/win/engine_update_fixture.h"
#include "tests/win/test_surroundings.h"

namespace vrq {
namespace test {

inline constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ravix!";

// Returns a marker instead of failing, so a mismatch shows in the assertion message. The zeroed
// buffer and its size of 1023 keep the result terminated even when the stored string is not. A
// value longer than that fails the query and reads as "<no value>".
inline std::string RegText(HKEY root, const std::string& key, const char* name) {
  char data[1024] = {};
  DWORD size = sizeof data - 1, type = 0;
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  const LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return "<no value>";
  if (type != REG_SZ) return "<type " + std::to_string(type) + ">";
  return data;
}

inline DWORD RegNumber(HKEY root, const std::string& key, const char* name) {
  // 0xFFFFFFFF means the key could not be opened. 0xFFFFFFFE means the value is missing or is not
  // a DWORD, because type stays 0 when the query fails.
  DWORD data = 0xFFFFFFFF, size = sizeof data, type = 0;
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return data;
  RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(k);
  return type == REG_DWORD ? data : 0xFFFFFFFE;
}

inline std::string Short(const std::string& path) {
  char buffer[MAX_PATH];
  const DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
  // A result of MAX_PATH or more is the buffer size needed, so that case and a failure both return
  // the path unchanged.
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : path;
}

// The defaults describe a service that could not be read. State 0 matches no SERVICE_ state.
struct ServiceFacts {
  bool exists = false;
  std::string display_name, program, account;
  DWORD start_type = 0, state = 0;
};

inline ServiceFacts ReadService(const char* name) {
  ServiceFacts facts;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return facts;
  SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  if (service) {
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    // exists becomes true only when the configuration fits in 8192 bytes. The status is read even
    // when it does not.
    if (QueryServiceConfigA(service, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data()),
                            static_cast<DWORD>(buffer.size()), &needed)) {
      const auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
      facts.exists = true;
      facts.display_name = config->lpDisplayName ? config->lpDisplayName : "";
      facts.program = config->lpBinaryPathName ? config->lpBinaryPathName : "";
      facts.account = config->lpServiceStartName ? config->lpServiceStartName : "";
      facts.start_type = config->dwStartType;
    }
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service, &status)) facts.state = status.dwCurrentState;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return facts;
}

// Starts the service and waits (at most 20 s) until it runs; the state it reached.
inline DWORD StartAndWait(const char* name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return 0;
  SC_HANDLE service = OpenServiceA(manager, name, SERVICE_START | SERVICE_QUERY_STATUS);
  DWORD state = 0;
  if (service) {
    // A failed start, for instance of a service already running, is not checked. The polling below
    // reports the state instead.
    StartServiceA(service, 0, nullptr);
    // 200 polls 100 ms apart. The loop ends early on any state but start-pending, or on a failed
    // query, which leaves the last state read (0 if none was).
    for (int i = 0; i < 200; ++i) {
      SERVICE_STATUS status{};
      if (!QueryServiceStatus(service, &status)) break;
      state = status.dwCurrentState;
      if (state != SERVICE_START_PENDING) break;
      Sleep(100);
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return state;
}

class EngineInstallTest : public EngineUpdateTest {
 protected:
  void SetUp() override {
    EngineUpdateTest::SetUp();
    // COM is set up for the shell-link reads of the tests and is released before the base
    // TearDown, the reverse of SetUp.
    CoInitialize(nullptr);
    // Only a path here; PublishA creates the folder.
    sfx_ = scratch_.File("sfx");
  }
  void TearDown() override {
    CoUninitialize();
    EngineUpdateTest::TearDown();
  }

  // A's tree on the main server and the mirror; the storage folder holds its server lists.
  void PublishA() {
    // An empty string means the build succeeded.
    ASSERT_EQ(BuildRelease(releases_ + "\\A", main_, DemoKey()), "");
    for (const auto& entry : fs::directory_iterator(main_))
      fs::copy_file(entry.path(), mirror_ + "\\" + entry.path().filename().string());
    fs::create_directories(sfx_);
    // Only the server lists go to the storage folder, and only the ones the build produced.
    for (const char* list : {"servers.def", "servers_mirror.def"})
      if (fs::exists(main_ + "\\" + list)) fs::copy_file(main_ + "\\" + list, sfx_ + "\\" + list);
  }

  DWORD Install(std::vector<std::string> more = {}) {
    // RunEngine's default answers every box with "ok".
    std::vector<std::string> arguments = {"/verysilent", "/sfxstorage", sfx_};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunEngine(arguments);
  }

  // The components setup.ini names, and every file of them as A's release holds it.
  void ExpectInstalledFilesAreTheRelease() {
    FileBitmap components(kComponentCount, false);
    // Reads Group1, Group2 and so on from setup.ini until the first missing or empty entry. Each
    // group must map to a known component.
    for (int n = 1;; ++n) {
      char group[128] = {};
      GetPrivateProfileStringA("Groups", ("Group" + std::to_string(n)).c_str(), "", group,
                               sizeof group, (setup_ + "\\setup.ini").c_str());
      if (!*group) break;
      const int component = FindComponent(ComponentNameForGroup(group));
      ASSERT_GE(component, 0) << group;
      components.Set(component);
    }
    ASSERT_TRUE(components.Test(kComponentCore));
    const ProgramFileTable& table = BuildProgramFileTable();
    const FileBitmap files = ComponentFileSet(components, table.component_files);
    int compared = 0;
    for (int file = 0; file < kProgramFileCount; ++file) {
      if (!files.Test(file)) continue;
      const ProgramFileRow& row = table.rows[file];
      // For "%RWPATH%\sub\", end is the closing '%', variable is "RWPATH" and rest is "sub\".
      const std::string folder = row.folder;  // "%VAR%\sub\"
      const size_t end = folder.find('%', 1);
      const std::string variable = folder.substr(1, end - 1);
      if (variable == "SYS") continue;  // the system's own copy may be the newer one
      const std::string rest = folder.substr(end + 1);
      // RWPATH maps to DATA\, SETUPPATH to Setup\, and ROPATH to the program folder itself.
      std::string installed = program_folder_ + "\\";
      if (variable == "RWPATH") installed += "DATA\\";
      else if (variable == "SETUPPATH") installed += "Setup\\";
      else if (variable != "ROPATH") continue;  // language folders and others: by ROPATH below
      // The release keeps each file under files\<variable>\<rest><name>.
      const std::string release = releases_ + "\\A\\files\\" + variable + "\\" + rest + row.name;
      EXPECT_EQ(ReadWholeFile(installed + rest + row.name), ReadWholeFile(release))
          << installed + rest + row.name;
      ++compared;
    }
    // Guards against a file table or component set that leaves almost nothing to compare.
    EXPECT_GT(compared, 50);
  }

  std::string sfx_;
};

}  // namespace test
}  // namespace vrq
