#include "engine/command_line.h"

#include <gtest/gtest.h>

#include <functional>

namespace vrq {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  const char* text;
  Args expected;
};

TEST(SplitCommandLine, Cases) {
  const SplitCase kCases[] = {
      {"", {}},
      {"   \t ", {}},
      {"/a /b", {"/a", "/b"}},
      {"  /a\t\t/b  ", {"/a", "/b"}},
      {"\"C:\\Program Files\\x\" /lang ger", {"C:\\Program Files\\x", "/lang", "ger"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"ab\"cd ef\"", {"ab\"cd", "ef\""}},  // a quote inside a word is ordinary
      {"\"unclosed quote", {"unclosed quote"}},
      {"\"a\"b", {"a", "b"}},  // the closing quote ends the argument
      {"x\x01y", {"x", "y"}},  // control characters separate
      {"caf\xE9 /x", {"caf\xE9", "/x"}},  // characters of the code page above 0x7F print
  };
  for (const SplitCase& c : kCases) EXPECT_EQ(SplitCommandLine(c.text), c.expected) << c.text;
}

TEST(SplitCommandLine, DoubleByteTrailBytesNeverDelimit) {
  // 0x81 leads a double-byte character whose trail byte here is a double quote.
  auto lead = [](unsigned char c) { return c == 0x81; };
  EXPECT_EQ(SplitCommandLine("\"a\x81\"b\" c", lead), (Args{"a\x81\"b", "c"}));
  EXPECT_EQ(SplitCommandLine("x\x81 y", lead), (Args{"x\x81 y"}));
}

TEST(BuildCommandLine, AppendsTheAdminAdditionAfterOneBlank) {
  EXPECT_EQ(BuildCommandLine("/update", "/silent"), "/update /silent");
  EXPECT_EQ(BuildCommandLine("/update", ""), "/update ");
}

TEST(MaskCommandLineForLog, HidesEveryPasswordValue) {
  EXPECT_EQ(MaskCommandLineForLog("/updsvcuser bob /updsvcpwd s3cret /silent"),
            "/updsvcuser bob /updsvcpwd *** /silent");
  EXPECT_EQ(MaskCommandLineForLog("-UPDSVCPWD \"two words\" /x"), "-UPDSVCPWD \"***\" /x");
  EXPECT_EQ(MaskCommandLineForLog("/updsvcpwd a /updsvcpwd b"), "/updsvcpwd *** /updsvcpwd ***");
  EXPECT_EQ(MaskCommandLineForLog("/updsvcpwd"), "/updsvcpwd");
}

// Both passes over one command line, as the run applies them.
struct PassRun {
  SetupLog log;
  SGW32P state{log};
  Args rest;

  explicit PassRun(const std::string& command_line, bool second_pass = true) {
    rest = SplitCommandLine(command_line);
    RunFirstPass(rest, state, [](const std::string& p) { return "<" + p + ">"; });
    if (second_pass) RunSecondPass(rest, state);
  }
  bool Logged(const std::string& text) const {
    for (const LogEntry& e : log.entries())
      if (e.text == text) return true;
    return false;
  }
  unsigned Parts() const {
    unsigned bits = 0;
    for (int i = 0; i < kPartCount; ++i)
      if (state.m_partsWanted.Test(i)) bits |= 1u << i;
    return bits;
  }
};

struct PassCase {
  const char* command_line;
  std::function<void(const PassRun&)> check;
};

TEST(CommandLinePasses, Cases) {
  const PassCase kCases[] = {
      // Operations, download source and their log lines.
      {"", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_nOperation, INST_OP_UNKNOWN);
         EXPECT_EQ(r.state.DldSrc, kDldSrcNone);
         EXPECT_TRUE(r.log.entries().empty());
       }},
      {"/update", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_nOperation, INST_OP_UPDATE);
         EXPECT_EQ(r.state.DldSrc, kDldSrcInet);
         EXPECT_TRUE(r.Logged("Operation set to INST_OP_UPDATE"));
         EXPECT_TRUE(r.Logged("DldSrc set to inet"));
       }},
      {"/sfx /update", [](const PassRun& r) { EXPECT_EQ(r.state.DldSrc, kDldSrcSfx); }},
      {"/update /uninstall", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_nOperation, INST_OP_UNINSTALL);
       }},
      {"/repair", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_nOperation, INST_OP_REPAIR);
         EXPECT_EQ(r.state.DldSrc, kDldSrcSfx);
       }},
      {"/downloadpkgs", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_nOperation, INST_OP_UPDATE_GET_PACKAGES);
         EXPECT_EQ(r.state.DldSrc, kDldSrcInet);
       }},
      {"/change", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_nOperation, INST_OP_CHANGE);
         EXPECT_FALSE(r.state.m_bConfirmQuit);
       }},
      {"/checkpushreq abc-1", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_nOperation, INST_OP_CHECKPUSHREQ);
         EXPECT_EQ(r.state.m_strPushRequest, "abc-1");
         EXPECT_EQ(r.state.m_nUiMode, kUiVerySilent);
         EXPECT_TRUE(r.state.m_bNoLog);
       }},
      {"/getvpus", [](const PassRun& r) {
         EXPECT_TRUE(r.Logged("Operation set to INST_OP_[21]"));
         EXPECT_TRUE(r.state.m_bNoLog);
       }},
      {"/installnpd /refresh", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_nOperation, INST_OP_UPDATE_INSTALL_PACKAGES);
       }},
      {"/sfxstorage %TEMP%\\x", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_strStorageFolder, "<%TEMP%\\x>");
         EXPECT_EQ(r.state.DldSrc, kDldSrcInet);
       }},
      // Switch forms: a dash and any case; a value may itself start with a slash or dash.
      {"-SILENT", [](const PassRun& r) { EXPECT_EQ(r.state.m_nUiMode, kUiSilent); }},
      {"/oem -x /srcpath /update", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_strOemId, "-x");
         EXPECT_EQ(r.state.m_strSourcePath, "/update");
         EXPECT_EQ(r.state.m_nOperation, INST_OP_UNKNOWN);
       }},
      {"/hwnd 4294967298", [](const PassRun& r) { EXPECT_EQ(r.state.m_hwndParent, 2u); }},
      {"/hwnd -1", [](const PassRun& r) { EXPECT_EQ(r.state.m_hwndParent, 0xFFFFFFFFu); }},
      {"/hwnd junk", [](const PassRun& r) { EXPECT_EQ(r.state.m_hwndParent, 0u); }},
      // Parts: each of the three switches clears the set first, so only the last counts.
      {"/updatevps /updatenews", [](const PassRun& r) { EXPECT_EQ(r.Parts(), 4u); }},
      {"/updatenews /updatevps", [](const PassRun& r) { EXPECT_EQ(r.Parts(), 2u); }},
      {"/updatenpd", [](const PassRun& r) { EXPECT_EQ(r.Parts(), 0u); }},
      {"", [](const PassRun& r) { EXPECT_EQ(r.Parts(), 15u); }},
      // Order of the interface-mode switches.
      {"/silent /progress", [](const PassRun& r) { EXPECT_EQ(r.state.m_nUiMode, kUiProgressOnly); }},
      {"/progress /silent", [](const PassRun& r) { EXPECT_EQ(r.state.m_nUiMode, kUiSilent); }},
      {"/progress", [](const PassRun& r) { EXPECT_EQ(r.state.m_nUiMode, kUiWizard); }},
      {"/verysilent /silent", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_nUiMode, kUiVerySilent);
         EXPECT_FALSE(r.state.m_bRebootAllowed);
       }},
      {"/silent /gui", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_nUiMode, kUiWizard);
         EXPECT_FALSE(r.state.m_bRebootAllowed);
       }},
      {"/noreboot /overwrite /tray", [](const PassRun& r) {
         EXPECT_FALSE(r.state.m_bRebootAllowed);
         EXPECT_TRUE(r.state.m_bOverwrite);
         EXPECT_TRUE(r.state.m_bTrayIcon);
       }},
      // Languages: codes are case-sensitive, anything else reads as hexadecimal.
      {"\"C:\\a b\\setup.exe\" /lang ger", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_wLanguage, 1031);
       }},
      {"/lang 405", [](const PassRun& r) { EXPECT_EQ(r.state.m_wLanguage, 1029); }},
      {"/lang 41d", [](const PassRun& r) { EXPECT_EQ(r.state.m_wLanguage, kLangEnglish); }},
      {"/lang ENG", [](const PassRun& r) { EXPECT_EQ(r.state.m_wLanguage, kLangEnglish); }},
      {"/lang srb", [](const PassRun& r) { EXPECT_EQ(r.state.m_wLanguage, 2074); }},
      {"/lang 0x405", [](const PassRun& r) { EXPECT_EQ(r.state.m_wLanguage, kLangEnglish); }},
      // A value-taking switch as the last argument is void.
      {"/destpath", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_strProgramFolder, SGW32P::kDefaultProgramFolder);
         EXPECT_FALSE(r.Logged("Ignoring cmdline switch: /destpath"));
       }},
      {"/destpath D:\\Ravix /savelog C:\\s.log /updsvcuser u /updsvcpwd p", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_strProgramFolder, "D:\\Ravix");
         EXPECT_EQ(r.state.m_strSaveLogPath, "C:\\s.log");
         EXPECT_EQ(r.state.m_strUpdSvcAccount, "u");
         EXPECT_EQ(r.state.m_strUpdSvcPassword, "p");
       }},
      {"/oem", [](const PassRun& r) { EXPECT_EQ(r.state.m_strOemId, ""); }},
      // Unknown switches are logged; plain arguments are ignored silently.
      {"/abc plain -Xyz", [](const PassRun& r) {
         EXPECT_TRUE(r.Logged("Ignoring cmdline switch: /abc"));
         EXPECT_TRUE(r.Logged("Ignoring cmdline switch: /Xyz"));
         EXPECT_EQ(r.log.entries().size(), 2u);
       }},
      {"/nolog", [](const PassRun& r) { EXPECT_TRUE(r.state.m_bNoLog); }},
      {"/uninstwiz", [](const PassRun& r) {
         for (int op : {INST_OP_UNINSTALL, INST_OP_UPDATE, INST_OP_REPAIR, INST_OP_CHANGE})
           EXPECT_TRUE(r.state.IsOperationOffered(op)) << op;
         EXPECT_EQ(r.state.m_offeredOps.CountSet(), 4u);
         EXPECT_EQ(r.state.m_nWizardTitleString, 3601);
       }},
      {"", [](const PassRun& r) {
         EXPECT_EQ(r.state.m_offeredOps.CountSet(), 3u);
         EXPECT_FALSE(r.state.IsOperationOffered(INST_OP_REPAIR));
       }},
  };
  for (const PassCase& c : kCases) {
    SCOPED_TRACE(c.command_line);
    PassRun run(c.command_line);
    c.check(run);
  }
}

TEST(CommandLinePasses, FirstPassHandsOnWhatItDoesNotConsumeInOrder) {
  PassRun run("/lang ger /update x /oem o -silent", /*second_pass=*/false);
  EXPECT_EQ(run.rest, (Args{"/lang", "ger", "x", "-silent"}));
  EXPECT_EQ(run.state.m_wLanguage, kLangEnglish);  // the second pass has not run
}

TEST(OperationNames, FixedNamesAndNumberedRest) {
  EXPECT_STREQ(OperationName(INST_OP_UPDATE_GET_PACKAGES), "INST_OP_UPDATE_GET_PACKAGES");
  EXPECT_STREQ(OperationName(INST_OP_VRQPXYDLG), "INST_OP_VRQPXYDLG");
  EXPECT_STREQ(OperationName(INST_OP_VERSION), "INST_OP_[1]");
  EXPECT_STREQ(OperationName(INST_OP_CHECKPUSHREQ), "INST_OP_[11]");
  EXPECT_STREQ(DownloadSourceName(7), "???");
}

TEST(Languages, UserLanguageMapsByPrimaryLanguage) {
  EXPECT_EQ(RunLanguageForUserLanguage(0x0807), 1031);  // German (Switzerland)
  EXPECT_EQ(RunLanguageForUserLanguage(0x0C0A), 1034);  // Spanish (modern sort)
  EXPECT_EQ(RunLanguageForUserLanguage(0x0816), 1046);  // Portuguese (Portugal)
  EXPECT_EQ(RunLanguageForUserLanguage(0x041D), 1033);  // Swedish is not a run language
}

}  // namespace
}  // namespace vrq
