// Error texts from the engine's string table and the error report, in process.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "network/error_codes.h"
#include "network/error_report.h"
#include "tests/hooks/scripted_user_interface.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace vrq {
namespace {

// Each code is looked up twice, in English and in language 1031, with the expander that keeps
// variables, so the expected text is the string table's own; both lookups must give the same text
// because 1031 has no translation of these strings.
TEST(ErrorMessageText, SetupCodesComeFromTheStringTable) {
  const struct { uint32_t code; const char* text; } kCases[] = {
      {0x20000001, "Nothing done."},
      {0x2000000A, "Another instance of setup is already running. Please wait until it "
                   "finishes and then try to run it again."},
      // Message variables stay when the expander keeps them.
      {0x20000004, "Cannot connect to %CURR_SERV_NAME% (%CURR_SERV_IP%:%CURR_SERV_PORT%)."},
      {0x2000001B, "All the servers are being updated right now - try again in a few minutes"},
      {0x20000019, "Unknown error"},  // in the family, without a text of its own
      {0x30000001, "Unknown error"},  // bit 28 keeps n at 199 or above
      {0x20000000 + 198, "Unknown error"},
  };
  // 0x20000000 + 198 is n = 198, inside the family but without a string, so it gives the same
  // fallback as 0x20000019.
  for (const auto& c : kCases) {
    EXPECT_EQ(ErrorMessageText(c.code, kLangEnglish, KeepMessageVariables), c.text)
        << std::hex << c.code;
    EXPECT_EQ(ErrorMessageText(c.code, 1031, KeepMessageVariables), c.text)
        << "untranslated texts fall back to English";
  }
}

// What the progress display shows while a rebuilt package is saved.
TEST(RunStrings, SavingPackage) {
  // Run strings fall back to English the same way error texts do, so 1031 yields the English
  // wording.
  EXPECT_EQ(LoadRunString(IDS_SAVING_PACKAGE, kLangEnglish), "Saving package, this may take a while...");
  EXPECT_EQ(LoadRunString(IDS_SAVING_PACKAGE, 1031), "Saving package, this may take a while...");
}

// Codes outside the setup family take their text from the system; checking only for "ccess" keeps
// the test independent of the system's exact wording and capitalisation.
TEST(ErrorMessageText, WindowsCodesComeFromTheSystem) {
  const std::string denied = ErrorMessageText(ERROR_ACCESS_DENIED, kLangEnglish, KeepMessageVariables);
  EXPECT_NE(denied, "Unknown error");
  EXPECT_NE(denied.find("ccess"), std::string::npos);
  // A code with no setup string and no system text gets the same fallback as an unknown setup
  // code.
  EXPECT_EQ(ErrorMessageText(0x7FFFFFF0, kLangEnglish, KeepMessageVariables), "Unknown error");
}

TEST(ErrorDetailsText, OnlyThreeCodesHaveReasons) {
  // Reasons are string 3000 + n: 3011 belongs to the invalid signature (0x2000000B).
  EXPECT_EQ(ErrorDetailsText(0x2000000B, kLangEnglish),
            " - the file has probably been corrupted during the transfer. Try to download it again.");
  // 0x20000011 is in the family and has a message, but no reasons string.
  EXPECT_EQ(ErrorDetailsText(0x20000011, kLangEnglish), "");
  // The first 42 characters are the first reason and its newline: 3 for " - ", 38 for the
  // sentence, 1 for the newline; more reasons follow it.
  EXPECT_EQ(ErrorDetailsText(0x20000004, kLangEnglish).substr(0, 42),
            " - you are not connected to the Internet.\n");
  EXPECT_NE(ErrorDetailsText(0x2000000C, kLangEnglish).find("servers.def"), std::string::npos);
  EXPECT_EQ(ErrorDetailsText(0x20000001, kLangEnglish), "");
  EXPECT_EQ(ErrorDetailsText(0x20000000, kLangEnglish), "");
  // A Windows code such as 5 has no reasons at all.
  EXPECT_EQ(ErrorDetailsText(5, kLangEnglish), "");
}

// The two classifications are independent: code 2 is both a reported error and a network error,
// and 0x20000011 is reported but not a network error.
TEST(ErrorClassification, ReportedAndNetworkErrors) {
  for (uint32_t code : {0u, 145u, 0x20000000u, 0x20000001u, 0x20000010u, 0x20000012u})
    EXPECT_FALSE(IsReportedError(code)) << std::hex << code;
  for (uint32_t code : {1223u, 2u, 0x2000000Au, 0x20000011u, 0x20000019u})
    EXPECT_TRUE(IsReportedError(code)) << std::hex << code;
  for (uint32_t code : {2u, 1460u, 0x20000002u, 0x20000004u, 0x20000006u})
    EXPECT_TRUE(IsNetworkError(code)) << std::hex << code;
  for (uint32_t code : {0u, 5u, 0x20000001u, 0x20000007u, 0x20000011u})
    EXPECT_FALSE(IsNetworkError(code)) << std::hex << code;
}

// The scripted interface is installed before each test and removed after it, so no report reaches
// it once it is destroyed; log is declared above state because state is built from it.
class ReportErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUserInterface(&ui); }
  void TearDown() override { SetUserInterface(nullptr); }
  ScriptedUserInterface ui;
  SetupLog log;
  SGW32P state{log};
};

TEST_F(ReportErrorTest, ForcedNoteIsShownWithTheCodeInTheTitle) {
  // Without the force flag a non-failure code neither shows a box nor logs anything.
  ReportError(state, 0x20000001, false, KeepMessageVariables);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_TRUE(log.entries().empty());

  // Forced, the same code is shown with its hex value in the caption and logged with the "Err:"
  // prefix.
  ReportError(state, 0x20000001, true, KeepMessageVariables);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].caption, "Error (20000001)");
  EXPECT_EQ(ui.shown()[0].text, "Nothing done.");
  EXPECT_EQ(log.entries().back().text, "Err:Nothing done.");
}

TEST_F(ReportErrorTest, ReasonsFollowTheMessageAndCancelIsSilent) {
  // The reasons follow the message after one blank line.
  ReportError(state, 0x2000000B, false, KeepMessageVariables);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text,
            "Invalid file signature. Setup will terminate.\n\n - the file has probably been "
            "corrupted during the transfer. Try to download it again.");
  // Cancelling shows nothing even when forced: the box count stays at one.
  ReportError(state, kCancelledByUser, true, KeepMessageVariables);
  EXPECT_EQ(ui.shown().size(), 1u);
}

// The expander the report is given fills in the variables of what is logged and shown: the
// message in English and in the run language, and the reasons.
TEST_F(ReportErrorTest, MessageVariablesAreExpandedWhereTheTextIsShown) {
  // Every text given to the expander is recorded, so the test can check that the reasons went
  // through it too.
  std::vector<std::string> asked;
  const MessageVariableExpander expand = [&asked](const std::string& text) {
    asked.push_back(text);
    std::string out = text;
    const std::pair<std::string, std::string> kValues[] = {
        {"%CURR_SERV_NAME%", "update.example"}, {"%CURR_SERV_IP%", "192.0.2.7"},
        {"%CURR_SERV_PORT%", "80"}};
    for (const auto& [name, value] : kValues)
      for (size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), value);
    return out;
  };
  ReportError(state, 0x20000004, false, expand);
  EXPECT_EQ(log.entries().back().text, "Err:Cannot connect to update.example (192.0.2.7:80).");
  ASSERT_EQ(ui.shown().size(), 1u);
  const std::string reasons = ErrorDetailsText(0x20000004, kLangEnglish);
  EXPECT_EQ(ui.shown()[0].text, "Cannot connect to update.example (192.0.2.7:80).\n\n" + reasons);
  // The reasons text was passed to the expander on its own, apart from the message.
  EXPECT_NE(std::find(asked.begin(), asked.end(), reasons), asked.end());
}

TEST_F(ReportErrorTest, VerySilentRunsOnlyLog) {
  // In very silent mode the error is only logged; no box is shown.
  state.m_nUiMode = kUiVerySilent;
  ReportError(state, 0x20000017, false, KeepMessageVariables);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(log.entries().back().text, "Err:Setup found some files that cannot be overwritten.");
}

}  // namespace
}  // namespace vrq
