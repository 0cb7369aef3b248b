// Settings files before and after keys are set: the portable editor is held to these natively,
// and the engine's writing of whole files (read back through the profile functions) under Wine.
#pragma once

#include <string>
#include <vector>

#include "config/ini_edits.h"

namespace vrq {
namespace test {

// One settings-file edit to check: applying `changes`, in order, to `before` must give `after`
// byte for byte, line ends included.
struct IniEditCase {
  // Label handed to SCOPED_TRACE, so a failing case is named in the test output.
  const char* what;
  std::string before;
  // Each IniChange is written as section, key and value. A later change to the same names, in any
  // case, replaces an earlier one: in "changes apply in order", "a"/"X"=2 replaces "A"/"x"=1 and
  // the file keeps x=2.
  std::vector<IniChange> changes;
  std::string after;
};

// Each case is checked twice: once for the exact text, and once by reading the result through
// IniText. The expected texts set the rules. A changed key is rewritten as name=value, so its
// white space goes. A new key follows its section's last non-blank line. A missing line end is
// added only when something is written after that line.
inline const std::vector<IniEditCase> kIniEditCases = {
    {"a key that is there changes in place", "[A]\r\nx=1\r\ny=2\r\n", {{"A", "x", "9"}},
     "[A]\r\nx=9\r\ny=2\r\n"},
    {"a new key follows its section's last line, before the blank line",
     "[A]\r\nx=1\r\n\r\n[B]\r\nz=3\r\n", {{"A", "y", "2"}},
     "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
    {"a new section goes at the end", "[A]\r\nx=1\r\n", {{"B", "k", "v"}},
     "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
    {"names match ignoring case and white space", "[ Common ]\r\n  guid = old \r\n",
     {{"common", "GUID", "new"}}, "[ Common ]\r\nguid=new\r\n"},
    {"the first section and key of a name are the ones changed",
     "[A]\r\nx=1\r\nX=2\r\n[a]\r\nx=3\r\n", {{"a", "X", "9"}},
     "[A]\r\nx=9\r\nX=2\r\n[a]\r\nx=3\r\n"},
    {"comments and blank lines stay", "; head\r\n\r\n[A]\r\n; note\r\nx=1\r\n\r\n",
     {{"A", "x", "2"}, {"A", "y", "3"}}, "; head\r\n\r\n[A]\r\n; note\r\nx=2\r\ny=3\r\n\r\n"},
    {"a commented key is another key", "[A]\r\n;x=1\r\n", {{"A", "x", "2"}},
     "[A]\r\n;x=1\r\nx=2\r\n"},
    {"a key of another section is not the key", "[A]\r\n[B]\r\nx=1\r\n", {{"A", "x", "2"}},
     "[A]\r\nx=2\r\n[B]\r\nx=1\r\n"},
    {"keys above every section belong to none", "x=1\r\n[A]\r\n", {{"A", "x", "2"}},
     "x=1\r\n[A]\r\nx=2\r\n"},
    {"a key without a value gets one", "[A]\r\nflag\r\n", {{"A", "flag", "1"}},
     "[A]\r\nflag=1\r\n"},
    {"an empty value is written", "[A]\r\nx=1\r\n", {{"A", "x", ""}}, "[A]\r\nx=\r\n"},
    {"LF line ends are kept and followed", "[A]\nx=1\n", {{"A", "y", "2"}, {"B", "z", "3"}},
     "[A]\nx=1\ny=2\n[B]\nz=3\n"},
    {"CR LF line ends are kept in a file of mixed ends", "[A]\r\nx=1\ny=2\r\n",
     {{"A", "y", "5"}, {"A", "w", "6"}}, "[A]\r\nx=1\ny=5\r\nw=6\r\n"},
    {"a last line without its end gets one before a new line", "[A]\r\nx=1",
     {{"A", "y", "2"}}, "[A]\r\nx=1\r\ny=2\r\n"},
    {"a last line without its end gets one before a new section", "[A]\r\nx=1",
     {{"B", "k", "v"}}, "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
    {"a last line without its end keeps that when only changed", "[A]\r\nx=1",
     {{"A", "x", "2"}}, "[A]\r\nx=2"},
    {"an empty file gets the section", "", {{"A", "x", "1"}}, "[A]\r\nx=1\r\n"},
    {"changes apply in order", "", {{"A", "x", "1"}, {"a", "X", "2"}}, "[A]\r\nx=2\r\n"},
    {"nothing to change keeps the text", "; only\r\n[A]\r\n", {}, "; only\r\n[A]\r\n"},
};

}  // namespace test
}  // namespace vrq
