// The OS facts as Wine reports them for the versions it can be, and the test-only stand-in
// for those it cannot.
#include <gtest/gtest.h>
#include <windows.h>

#include "system/handles.h"
#include "system/system_information.h"
#include "tests/win/process_runner.h"

namespace vrq {
namespace {

void SetString(HKEY root, const char* path, const char* name, const char* value) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), lstrlenA(value) + 1);
  RegCloseKey(key);
}

TEST(OsFactsUnderWine, VersionsWineCanReport) {
  const char* const kProbeKey = "Software\\Wine\\AppDefaults\\os_facts_probe.exe";
  const char* const kOptions = "System\\CurrentControlSet\\Control\\ProductOptions";
  const struct { const char* wine_version; const char* product_type; DWORD flags; } kCases[] = {
      {"win2k", "WinNT", 0x100 | 0x400},
      {"winxp", "WinNT", 0x100 | 0x800},
      {"winxp64", "WinNT", 0x100 | 0x800},
      {"win2003", "ServerNT", 0x100 | 0x800 | 0x10000},
      {"win2003", "LanmanNT", 0x100 | 0x800 | 0x10000},
  };
  const std::string probe = test::ProgramFolder() + "\\os_facts_probe.exe";
  for (const auto& c : kCases) {
    SetString(HKEY_CURRENT_USER, kProbeKey, "Version", c.wine_version);
    SetString(HKEY_LOCAL_MACHINE, kOptions, "ProductType", c.product_type);
    test::ProcessResult result = test::RunProgram(probe, {});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, c.flags) << c.wine_version << " " << c.product_type;
  }
  SetString(HKEY_LOCAL_MACHINE, kOptions, "ProductType", "WinNT");
  RegDeleteKeyA(HKEY_CURRENT_USER, kProbeKey);
}

TEST(OsFactsOverride, StandsInForWindows98) {
  OsVersion win98;
  win98.platform = 1;
  win98.major = 4;
  win98.minor = 10;
  win98.build = 0x040A0000 | 2222;
  win98.service_pack = " A ";
  OverrideOsVersionForTesting(&win98);
  SetupLog log;
  SGW32P state(log);
  ReadOsFacts(state);
  LogSystemInformation(state);
  OverrideOsVersionForTesting(nullptr);

  EXPECT_EQ(state.m_osFlags, 0x1u | 0x4u);
  EXPECT_FALSE(HasGlobalNamespace(state.m_osFlags));
  ASSERT_FALSE(log.entries().empty());
  EXPECT_EQ(log.entries()[0].text, "Operating system: Windows98 ver 4.10, build 2222 [ A ]");
}

TEST(OsFactsOverride, ServerEditionIsNamed) {
  OsVersion server;
  server.platform = 2;
  server.major = 5;
  server.minor = 2;
  server.build = 3790;
  server.service_pack_word = 0x0100;
  server.service_pack = "Service Pack 1";
  server.server = true;
  OverrideOsVersionForTesting(&server);
  SetupLog log;
  SGW32P state(log);
  ReadOsFacts(state);
  LogSystemInformation(state);
  OverrideOsVersionForTesting(nullptr);
  EXPECT_EQ(log.entries()[0].text,
            "Operating system: Windows2003 ver 5.2, build 3790, sp 1.0 [Service Pack 1] SERVER");
}

TEST(InternetExplorer, VersionFromTheRegistry) {
  // Wine's own value has more than two dots and a major version above 4.
  EXPECT_TRUE(IsIeAtLeast(4, 1));
  EXPECT_FALSE(IsIeAtLeast(99, 0));
}

}  // namespace
}  // namespace vrq
