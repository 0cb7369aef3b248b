// The update summary of the real engine under Wine: the section each run's finish keeps in
// setup.ini, and "/stopstat" and "/showsummary" with summary.txt.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/win/engine_fixture.h"

namespace vrq {
namespace test {
namespace {

std::string SummaryKey(const std::string& setup_ini, const char* key) {
  char value[1024];
  const DWORD n = GetPrivateProfileStringA("UpdateSummary", key, "<none>", value, sizeof value,
                                           setup_ini.c_str());
  return std::string(value, n);
}

// As the scripted interface records a box's text: no CR, LF as "\n".
std::string Recorded(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += "\\n"; else out += c;
  }
  return out;
}

TEST_F(EngineTest, EachRunsFinishKeepsTheUpdateSummary) {
  const std::string setup_ini = program_folder_ + "\\Setup\\setup.ini";
  // Checking for updates fails without an installed product: the error is kept.
  EXPECT_EQ(RunEngine({"/checkupdate"}), 0x20000019u);
  EXPECT_EQ(SummaryKey(setup_ini, "LastErrorMsg"), "Unknown error");
  EXPECT_EQ(SummaryKey(setup_ini, "PartsWanted"), "<none>");

  // A successful run adds its parts (all four unless asked otherwise); the error stays, and a
  // run without the Internet counts no transfers.
  RegisterInstalledProduct(549);
  WriteWholeFile(program_folder_ + "\\rxhRavix.exe", "MZ");
  WritePrivateProfileStringA("UpdateSummary", "PartsWanted", "04000000", setup_ini.c_str());
  EXPECT_EQ(RunEngine({"/checkpushreq", "not-a-request"}), 0x20000001u);
  EXPECT_EQ(SummaryKey(setup_ini, "LastErrorMsg"), "Unknown error");
  EXPECT_EQ(SummaryKey(setup_ini, "PartsWanted"), "0F000000");
  EXPECT_EQ(SummaryKey(setup_ini, "DldFiles"), "<none>");
  EXPECT_EQ(SummaryKey(setup_ini, "Server"), "<none>");
}

TEST_F(EngineTest, StopStatWritesTheSummaryTextAndShowsItOnlyWithoutTheWizard) {
  RegisterInstalledProduct(549);
  WriteWholeFile(program_folder_ + "\\rxhRavix.exe", "MZ");
  const std::string setup_ini = program_folder_ + "\\Setup\\setup.ini";
  WriteWholeFile(setup_ini,
                 "[UpdateSummary]\r\nLastErrorMsg=Setup %SETUP_VER% failed.\r\nPartsWanted=04000000\r\n"
                 "Server=main1\r\nIP=10.0.0.1:80\r\nDldFiles=12\r\nDldBytes=512000\r\nDldTime=3725000\r\n");
  char decimal[8] = ".";
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal);
  const std::string expected =
      "Information about current update:\r\n"
      "Last encountered error: Setup 549 failed.\r\n\r\n"
      "\r\n"
      "Server: main1 (10.0.0.1:80)\r\n"
      "Downloaded files: 12 (500" + std::string(decimal) + "00 KB)\r\n"
      "Download time: 2:06\r\n";

  const std::string summary = program_folder_ + "\\Setup\\summary.txt";
  WriteWholeFile(summary, "an older and much longer summary text that must go entirely\r\n");
  EXPECT_EQ(RunEngine({"/stopstat", "/silent"}), 0x20000001u);
  EXPECT_EQ(ReadWholeFile(summary), expected);
  // "/showsummary" shows the file as it stands, in the silent and progress modes only.
  WriteWholeFile(summary, "Shown as it is.\r\n");
  EXPECT_EQ(RunEngine({"/showsummary", "/silent", "/progress"}), 0x20000001u);
  EXPECT_EQ(RunEngine({"/showsummary"}), 0x20000001u);
  EXPECT_EQ(RunEngine({"/showsummary", "/verysilent"}), 0x20000001u);
  EXPECT_EQ(RunEngine({"/stopstat"}), 0x20000001u);  // written, not shown
  EXPECT_EQ(ReadWholeFile(summary).rfind("Information about current update:\r\n"
                                         "Last encountered error: Setup 549 failed.\r\n", 0), 0u);

  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Ravix! Antivirus Setup\t" + Recorded(expected));
  EXPECT_EQ(boxes[1], "Ravix! Antivirus Setup\tShown as it is.\\n");
  // Both run with /nolog.
  EXPECT_EQ(SetupLogText(), "");
}

}  // namespace
}  // namespace test
}  // namespace vrq
