// The update summary: which keys of the section a run's end writes, and the summary text made
// from the section, against texts written out by hand.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/ini_text.h"
#include "config/update_summary.h"

namespace vrq {
namespace {

using Changes = std::vector<std::pair<std::string, std::string>>;

// Baseline run each case edits: code 0, parts 0x3 wanted, fetched from a server with 3 files, 2000
// bytes and 1500 ms, so the merges below can be traced from these numbers.
UpdateSummaryRun SuccessfulInetRun() {
  UpdateSummaryRun run;
  run.code = 0;
  run.parts_wanted = 0x3;  // program, vps
  run.inet = true;
  run.has_servers = true;
  run.files = 3;
  run.bytes = 2000;
  run.milliseconds = 1500;
  run.server = "main1";
  run.ip = "10.0.0.1:80";
  return run;
}

// A previous run's section: its counts are what a new successful run adds to, and its PartsWanted
// is what the new bits join.
constexpr char kEarlierSection[] =
    "[UpdateSummary]\n"
    "LastErrorMsg=Host unreachable.\n"
    "PartsWanted=04000000\n"
    "DldFiles=2\nDldBytes=1000\nDldTime=500\n"
    "Server=old\nIP=Mirror\n";

// Each case lists exactly the keys written, in order. Success merges: PartsWanted 04000000 with
// 0x3 gives 07000000, DldFiles 2+3=5, DldBytes 1000+2000=3000, DldTime 500+1500=2000. With 0x1F
// only the low four bits reach the text, giving 0F000000. A failure writes only LastErrorMsg, each
// CR and LF becoming a space.
TEST(UpdateSummaryTest, WhatARunWrites) {
  const struct {
    const char* name;
    const char* section;
    std::function<void(UpdateSummaryRun&)> change;
    Changes expected;
  } kCases[] = {
      {"success from a server", kEarlierSection, nullptr,
       {{"PartsWanted", "07000000"}, {"DldFiles", "5"}, {"DldBytes", "3000"}, {"DldTime", "2000"},
        {"Server", "main1"}, {"IP", "10.0.0.1:80"}}},
      {"success, no section yet", "", nullptr,
       {{"PartsWanted", "03000000"}, {"DldFiles", "3"}, {"DldBytes", "2000"}, {"DldTime", "1500"},
        {"Server", "main1"}, {"IP", "10.0.0.1:80"}}},
      // Packages already present: the parts count, the transfer keys stay.
      {"success from a self-extracting set", kEarlierSection,
       [](UpdateSummaryRun& r) { r.inet = false; }, {{"PartsWanted", "07000000"}}},
      {"success without servers", kEarlierSection,
       [](UpdateSummaryRun& r) { r.has_servers = false; }, {{"PartsWanted", "07000000"}}},
      {"only the four parts", "", [](UpdateSummaryRun& r) { r.parts_wanted = 0x1F; r.inet = false; },
       {{"PartsWanted", "0F000000"}}},
      {"a failure", kEarlierSection,
       [](UpdateSummaryRun& r) { r.code = 0x20000004; r.error_message = "Host unreachable.\r\nTry again.\r\n"; },
       {{"LastErrorMsg", "Host unreachable. Try again. "}}},
      {"a system error", "",
       [](UpdateSummaryRun& r) { r.code = 5; r.error_message = "Access is denied.\r\n"; },
       {{"LastErrorMsg", "Access is denied. "}}},
  };
  for (const auto& c : kCases) {
    UpdateSummaryRun run = SuccessfulInetRun();
    // A null change keeps the baseline run as it is.
    if (c.change) c.change(run);
    // The section is parsed fresh for each case, so no case sees another's writes.
    EXPECT_EQ(UpdateSummaryChanges(IniText(c.section), run), c.expected) << c.name;
  }
}

// These codes yield no changes even though the run has counts and a message; the second loop
// checks only that some error codes do not leave LastErrorMsg.
TEST(UpdateSummaryTest, CodesThatLeaveEverything) {
  // Done, cancelled, a restart awaited, a new engine: no error to keep and nothing counted.
  for (uint32_t code : {145u, 1223u, 0x20000000u, 0x20000001u, 0x20000010u, 0x20000012u}) {
    UpdateSummaryRun run = SuccessfulInetRun();
    run.code = code;
    run.error_message = "not to be written";
    EXPECT_TRUE(UpdateSummaryChanges(IniText(kEarlierSection), run).empty()) << std::hex << code;
  }
  for (uint32_t code : {1u, 2u, 0x20000002u, 0x2000000Au, 0x2000001Bu})
    EXPECT_FALSE(LeavesLastErrorMsg(code)) << std::hex << code;
}

// A mirror gives "Mirror" whatever the connection value; otherwise 1 gives the address placeholder
// alone and any other value, 0 or 2 here, adds the port placeholder.
TEST(UpdateSummaryTest, IpTextByServerKindAndConnection) {
  EXPECT_EQ(SummaryIpText(true, 1), "Mirror");
  EXPECT_EQ(SummaryIpText(true, 0), "Mirror");
  EXPECT_EQ(SummaryIpText(false, 1), "%CURR_SERV_IP%");
  EXPECT_EQ(SummaryIpText(false, 0), "%CURR_SERV_IP%:%CURR_SERV_PORT%");
  EXPECT_EQ(SummaryIpText(false, 2), "%CURR_SERV_IP%:%CURR_SERV_PORT%");
}

// The English texts, as the string table holds them.
std::string English(int id) {
  // Only the ids the summary uses; any other id yields an empty string, so a missing text shows as
  // nothing rather than failing.
  static const std::map<int, std::string> kTexts = {
      {3201, "Information about current update:\n"},
      {3203, "Total time: %s\n"},
      {3204, "- Program:"},
      {3205, "- Vps:"},
      {3207, " Already up to date\n"},
      {3208, " Updated\n"},
      {3210, "Server: %s (%s)\n"},
      {3211, "Downloaded files: %d (%s KB)\n"},
      {3212, "Download time: %s\n"},
      {3213, "  (current version %s)\n"},
      {3214, "  (previous version: %s, updated version: %s)\n"},
      {3215, "Last encountered error: %s\n"},
      {3216, "- Setup:"},
  };
  const auto found = kTexts.find(id);
  return found == kTexts.end() ? std::string() : found->second;
}

// The current builds fix what "current" and "updated" versions print: in the cases below the
// program and setup print as 4.5.549 and the vps as 0123-45.
TEST(UpdateSummaryTest, SummaryTexts) {
  // In "everything" SetupOld equals the current setup build, so the setup line is left out
  // although PartsWanted has that part's bit; in "setup changed" SetupOld 540 differs and the line
  // shows.
  const CurrentBuilds current{549, 0x12345, 549};
  const struct {
    const char* name;
    const char* section;
    uint32_t now;
    // Compared with UpdateStartTime to give the total time: 126000-1000=125000 ms prints as 2:05,
    // and with a wrapped start 4294967296-4294963200+4096=8192 ms prints as 8 s.
    const char* expected;
  } kCases[] = {
      {"nothing recorded", "", 5000, "Information about current update:\n"},
      {"everything",
       "[UpdateSummary]\nLastErrorMsg=Host unreachable.\nUpdateStartTime=1000\nPartsWanted=0F000000\n"
       "PrgOld=540\nVPSOld=74565\nSetupOld=549\n"
       "Server=main1\nIP=10.0.0.1:80\nDldFiles=12\nDldBytes=1536000\nDldTime=3725000\n",
       126000,
       "Information about current update:\n"
       "Last encountered error: Host unreachable.\n\r\n"
       "Total time: 2:05\n\r\n"
       "- Program: Updated\n  (previous version: 4.5.540, updated version: 4.5.549)\n"
       "- Vps: Already up to date\n  (current version 0123-45)\n"
       "\r\n"
       "Server: main1 (10.0.0.1:80)\n"
       "Downloaded files: 12 (1,500.00 KB)\n"
       "Download time: 2:06\n"},
      // No old builds recorded: only the current version; the setup part shows once it changed.
      {"no old builds", "[UpdateSummary]\nPartsWanted=0D000000\n", 0,
       "Information about current update:\n"
       "- Program: Updated\n  (current version 4.5.549)\n"
       "- Setup: Updated\n  (current version 4.5.549)\n"},
      {"setup changed", "[UpdateSummary]\nPartsWanted=08000000\nSetupOld=540\n", 0,
       "Information about current update:\n"
       "- Setup: Updated\n  (previous version: 4.5.540, updated version: 4.5.549)\n"},
      {"news alone", "[UpdateSummary]\nPartsWanted=04000000\n", 0,
       "Information about current update:\n"},
      // The tick count wrapped between the start and now.
      {"wrapped ticks", "[UpdateSummary]\nUpdateStartTime=4294963200\n", 4096,
       "Information about current update:\nTotal time: 8 s\n\r\n"},
      {"a mirror without transfers", "[UpdateSummary]\nServer=m\nIP=Mirror\n", 0,
       "Information about current update:\n\r\n"
       "Server: m (Mirror)\nDownloaded files: 0 (0.00 KB)\nDownload time: 1 s\n"},
  };
  // DldBytes is shown in KB with grouping and two decimals: 1536000/1024=1500 prints as 1,500.00
  // KB.
  for (const auto& c : kCases) {
    EXPECT_EQ(SummaryText(ReadUpdateSummary(IniText(c.section)), current, c.now, NumberStyle(), English),
              c.expected)
        << c.name;
  }
}

// A lone LF becomes CRLF, an existing CRLF is kept as one pair, and a lone CR stays as it is, as
// the third line shows.
TEST(UpdateSummaryTest, LineEndsBecomeCrLf) {
  EXPECT_EQ(WithCrLf("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(WithCrLf("\n\n"), "\r\n\r\n");
  EXPECT_EQ(WithCrLf("x\n\r\n\r\r\n"), "x\r\n\r\n\r\r\n");
  EXPECT_EQ(WithCrLf("none"), "none");
}

}  // namespace
}  // namespace vrq
