/*
 * Checks ExpandPath, which turns text starting with a percent variable into a folder taken from an
 * SGW32P run state, optionally joined with a file name. The fixture fills that state with fixed
 * folders and an environment expander. The table test checks one expansion per row, and the second
 * test changes the state between calls to show that each call reads it afresh.
 */
#include "config/path_variables.h"

#include <gtest/gtest.h>

#include "engine/run_state.h"

namespace vrq {
namespace {

// A null file means no name is joined; given one, it follows a single backslash after the folder.
struct PathCase {
  const char* text;
  const char* file;
  const char* expected;
};

class PathVariablesTest : public ::testing::Test {
 protected:
  PathVariablesTest() {
    state.m_strProgramFolder = "C:\\P";
    state.m_strSourcePath = "D:\\src";
    state.m_strStorageFolder = "C:\\T\\_rx_proI.tm~a12345";
    state.m_systemFolders.system = "C:\\W\\system32";
    state.m_systemFolders.windows = "C:\\W";
    state.m_systemFolders.program_files = "C:\\Program Files";
    // Windows leaves references to unknown variables as they stand.
    state.m_systemFolders.expand_environment = [](std::string t) {
      // Only the first %FOO% is replaced, 5 being its length; any other text comes back unchanged.
      size_t at = t.find("%FOO%");
      return at == std::string::npos ? t : t.replace(at, 5, "foo");
    };
  }
  // Declared before state, which is built with a reference to it; members are initialised in
  // declaration order.
  SetupLog log;
  SGW32P state{log};
};

// Rows also show that variable names ignore case, that trailing backslashes are dropped, and that
// text after %LANGPATH% is dropped when no file is given.
TEST_F(PathVariablesTest, Expansion) {
  const PathCase kCases[] = {
      {"%ROPATH%\\rxhRavix.exe", nullptr, "C:\\P\\rxhRavix.exe"},
      {"%ropath%\\a", nullptr, "C:\\P\\a"},
      {"%SETUPPATH%", "setup.ini", "C:\\P\\Setup\\setup.ini"},
      {"%SETUPPATH%\\", nullptr, "C:\\P\\Setup"},
      {"%RWPATH%", "Log\\Setup.log", "C:\\P\\DATA\\Log\\Setup.log"},
      {"%VRQLOGPATH%", nullptr, "C:\\P\\DATA\\LOG"},
      {"%TEMP%\\x.vpu", nullptr, "C:\\T\\_rx_proI.tm~a12345\\x.vpu"},
      {"%ADMINPATH%", nullptr, "C:\\P\\Setup\\admin"},
      {"%ADMINSRCPATH%", "admin.ini", "D:\\src\\admin.ini"},  // not installed
      {".", "admin.ini", "D:\\src\\admin.ini"},
      {"%SYS%\\x.dll", nullptr, "C:\\W\\system32\\x.dll"},
      {"%SYS64%", nullptr, "C:\\W\\system32"},
      {"%PRGFILES%\\Vortiq Software\\Ravix4", nullptr, "C:\\Program Files\\Vortiq Software\\Ravix4"},
      {"%WINDIR%\\%ROPATH%", nullptr, "C:\\W\\%ROPATH%"},  // only at the very start
      {"%FOO%\\a\\", nullptr, "foo\\a"},
      {"%LANGPATH%", "help.chm", "C:\\P\\English\\help.chm"},
      {"%LANGPATH%\\ignored", nullptr, "C:\\P\\English"},
      {"C:\\plain\\\\", nullptr, "C:\\plain"},
  };
  for (const PathCase& c : kCases)
    EXPECT_EQ(ExpandPath(state, c.text, c.file), c.expected) << c.text;
}

TEST_F(PathVariablesTest, DependsOnTheRunStateAtTheTimeOfTheCall) {
  state.m_bAlreadyInstalled = true;
  EXPECT_EQ(ExpandPath(state, "%ADMINSRCPATH%"), "C:\\P\\Setup\\admin");
  // With the product installed, kDldSrcSfx sends %ADMINSRCPATH% back to the bare source path.
  state.DldSrc = kDldSrcSfx;
  EXPECT_EQ(ExpandPath(state, "%ADMINSRCPATH%"), "D:\\src");
  state.m_wLanguage = 1035;  // Finnish files live in the program folder itself
  EXPECT_EQ(ExpandPath(state, "%LANGPATH%", "help.chm"), "C:\\P\\help.chm");
  // Once a WOW64 system folder is known, %SYS% follows it while %SYS64% keeps the native one.
  state.m_systemFolders.system_wow64 = "C:\\W\\SysWOW64";
  EXPECT_EQ(ExpandPath(state, "%SYS%"), "C:\\W\\SysWOW64");
  EXPECT_EQ(ExpandPath(state, "%SYS64%"), "C:\\W\\system32");
}

}  // namespace
}  // namespace vrq
