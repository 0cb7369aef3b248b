// The whole new text of a settings file: the changed keys applied, every other byte kept.
#include "config/ini_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ini_text.h"
#include "tests/native/ini_edit_cases.h"

namespace vrq {
namespace {

std::string Lower(std::string text) {
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

TEST(ApplyIniChanges, SetsTheKeysAndKeepsEveryOtherLine) {
  for (const test::IniEditCase& c : test::kIniEditCases) {
    SCOPED_TRACE(c.what);
    const std::string after = ApplyIniChanges(c.before, c.changes);
    EXPECT_EQ(after, c.after);
    // The reader finds each key with the value of its last change.
    const IniText read(after);
    for (size_t i = 0; i < c.changes.size(); ++i) {
      std::string last = c.changes[i].value;
      for (size_t j = i + 1; j < c.changes.size(); ++j)
        if (Lower(c.changes[j].section) == Lower(c.changes[i].section) &&
            Lower(c.changes[j].key) == Lower(c.changes[i].key))
          last = c.changes[j].value;
      EXPECT_EQ(read.GetString(c.changes[i].section.c_str(), c.changes[i].key.c_str(), "?"), last)
          << c.changes[i].section << "/" << c.changes[i].key;
    }
  }
}

// The settings the engine saves, in a file as it leaves one: all read back, nothing else moved.
TEST(ApplyIniChanges, EngineSettingsReadBackWithTheRestOfTheFile) {
  const std::string before =
      "[Common]\r\nGUID={0B1C}\r\nNetAcc=2\r\nNetIP=proxy.lan\r\n\r\n[DownloadSettings]\r\n"
      "Speed=56\r\n; kept by hand\r\n[Custom]\r\nmine=yes\r\n";
  const std::vector<IniChange> changes = {{"DownloadSettings", "Speed", "128"},
                                          {"Parts", "part.vps", "vps-a0100"},
                                          {"Common", "NetPort", "3128"},
                                          {"Common", "GUID", "{0B1C}"}};
  const std::string after = ApplyIniChanges(before, changes);
  EXPECT_EQ(after,
            "[Common]\r\nGUID={0B1C}\r\nNetAcc=2\r\nNetIP=proxy.lan\r\nNetPort=3128\r\n\r\n"
            "[DownloadSettings]\r\nSpeed=128\r\n; kept by hand\r\n[Custom]\r\nmine=yes\r\n"
            "[Parts]\r\npart.vps=vps-a0100\r\n");
  const IniText read(after);
  EXPECT_EQ(read.GetString("Custom", "mine", ""), "yes");
  EXPECT_EQ(read.GetString("Common", "NetIP", ""), "proxy.lan");
  EXPECT_EQ(read.GetUnsigned("DownloadSettings", "Speed", 0), 128u);
}

// A key taken out: only its line goes; one that is not there leaves the text as it was.
TEST(ApplyIniChanges, RemovesOnlyTheKeysLine) {
  IniChange remove{"UserInterface", "ShowSplash", ""};
  remove.remove = true;
  const struct {
    const char* what;
    std::string before, after;
  } kCases[] = {
      {"the key's line goes, the rest stays", "[UserInterface]\r\nA=1\r\n ShowSplash = 0\r\nB=2\r\n",
       "[UserInterface]\r\nA=1\r\nB=2\r\n"},
      {"names ignore case; only the first key of the name goes",
       "[userinterface]\r\nshowsplash=0\r\nSHOWSPLASH=1\r\n", "[userinterface]\r\nSHOWSPLASH=1\r\n"},
      {"a key of another section stays", "[Other]\r\nShowSplash=0\r\n[UserInterface]\r\n",
       "[Other]\r\nShowSplash=0\r\n[UserInterface]\r\n"},
      {"a missing section is not made", "[A]\r\nx=1", "[A]\r\nx=1"},
      {"the header of an emptied section stays", "[UserInterface]\r\nShowSplash=1\r\n",
       "[UserInterface]\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ApplyIniChanges(c.before, {remove}), c.after);
  }
  // Set and removed in one batch, in that order: gone.
  EXPECT_EQ(ApplyIniChanges("", {{"UserInterface", "ShowSplash", "1"}, remove}),
            "[UserInterface]\r\n");
}

}  // namespace
}  // namespace vrq
