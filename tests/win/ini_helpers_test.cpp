// The small edits of other programs' initialisation files, on fixture files: the text each
// leaves, and the sections they find.
#include "system/ini_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::PathExists;
using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

// kMissing starts with a \x01 byte, so it matches no fixture text. As a case's "before", Plant
// writes nothing for it, and as an "after" it is what Found returns for an absent file. One string
// field can therefore describe both present and absent files.
const char kMissing[] = "\x01missing";  // a file that is not there, before or after

// ASSERT_TRUE ends only this helper when the write fails, not the calling test, which then carries
// on without the file.
void Plant(const std::string& path, const std::string& text) {
  if (text == kMissing) return;
  ASSERT_TRUE(WriteWholeFile(path, text));
}

// Reads the file back, or gives kMissing when there is none, so an expectation can state that a
// call created no file.
std::string Found(const std::string& path) {
  return PathExists(path) ? ReadWholeFile(path) : std::string(kMissing);
}

// [Other] holds a Key as well, so one case can show that a key in another section does not count
// as present in [Mail].
const char kMail[] = "[Mail]\r\nServer=pop.example\r\nPort=110\r\n[Other]\r\nKey=o\r\n";

// Each case writes "rx". Section and key match regardless of case ("mail"/"PORT" find
// "[Mail]"/"Port"). A replaced key keeps its own spelling, and a new key goes at the end of its
// section, before the next header.
TEST(IniHelpers, WriteIniValueAddsOrKeepsOrReplaces) {
  struct Case {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    bool overwrite;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a new key", kMail, "Mail", "Checker", false,
       "[Mail]\r\nServer=pop.example\r\nPort=110\r\nChecker=rx\r\n[Other]\r\nKey=o\r\n"},
      {"a key that is there, in another case, kept", kMail, "mail", "PORT", false, kMail},
      {"a key that is there, overwritten", kMail, "mail", "PORT", true,
       "[Mail]\r\nServer=pop.example\r\nPort=rx\r\n[Other]\r\nKey=o\r\n"},
      {"a key written with blanks around it, kept", "[Mail]\r\n  Port = 110\r\n", "Mail", "port",
       false, "[Mail]\r\n  Port = 110\r\n"},
      {"a key of another section does not count", kMail, "Mail", "Key", false,
       "[Mail]\r\nServer=pop.example\r\nPort=110\r\nKey=rx\r\n[Other]\r\nKey=o\r\n"},
      {"a missing section", kMail, "New", "Checker", false, std::string(kMail) +
       "[New]\r\nChecker=rx\r\n"},
      {"a missing file", kMissing, "New", "Checker", false, "[New]\r\nChecker=rx\r\n"},
  };
  // Each case gets a fresh folder, so no case sees another's file. Every case expects 0, including
  // the ones that keep a value and the one with no file.
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string file = folder.File("mail.ini");
    Plant(file, c.before);
    EXPECT_EQ(WriteIniValue(file, c.section, c.key, "rx", c.overwrite), 0u) << c.what;
    EXPECT_EQ(Found(file), c.after) << c.what;
  }
}

TEST(IniHelpers, CopyIniSectionSetsEveryKeyInTheTarget) {
  // "note" has no "=" and is not copied, and [Empty] has no lines at all. The cases show that
  // existing target keys are set in place with their own spelling and new ones go before the next
  // section. An empty or missing source section leaves the target untouched, without even creating
  // the file.
  const std::string source_text =
      "[Plugin]\r\nName=Rx Checker\r\nPath=\"C:\\Program Files\\Rx\\rx.dll\"\r\nnote\r\n"
      "[Empty]\r\n";
  struct Case {
    const char* what;
    const char* source_section;
    const char* target_section;
    std::string target_before;
    std::string target_after;
  };
  const std::vector<Case> cases = {
      {"into a new section of a file", "Plugin", "Checkers", "[Main]\r\nA=1\r\n",
       "[Main]\r\nA=1\r\n[Checkers]\r\nName=Rx Checker\r\n"
       "Path=\"C:\\Program Files\\Rx\\rx.dll\"\r\n"},
      {"into a section that is there: its keys set, others kept", "Plugin", "Checkers",
       "[Checkers]\r\nname=old\r\nKeep=1\r\n[Tail]\r\nT=2\r\n",
       "[Checkers]\r\nname=Rx Checker\r\nKeep=1\r\nPath=\"C:\\Program Files\\Rx\\rx.dll\"\r\n"
       "[Tail]\r\nT=2\r\n"},
      {"into a new file", "Plugin", "Checkers", kMissing,
       "[Checkers]\r\nName=Rx Checker\r\nPath=\"C:\\Program Files\\Rx\\rx.dll\"\r\n"},
      {"an empty section copies nothing", "Empty", "Checkers", kMissing, kMissing},
      {"a missing section copies nothing", "Nowhere", "Checkers", "[Main]\r\nA=1\r\n",
       "[Main]\r\nA=1\r\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string source = folder.File("source.ini"), target = folder.File("target.ini");
    Plant(source, source_text);
    Plant(target, c.target_before);
    EXPECT_EQ(CopyIniSection(source, c.source_section, c.target_section, target), 0u) << c.what;
    EXPECT_EQ(Found(target), c.target_after) << c.what;
    // The source is compared too: copying must leave it byte for byte as it was.
    EXPECT_EQ(Found(source), source_text) << c.what;
  }
}

TEST(IniHelpers, IniSectionExistsOnlyWithContent) {
  TempFolder folder;
  const std::string file = folder.File("sections.ini");
  // [Empty] has no line, [Blank] has only an empty line, [Flag] has a bare word and [Last] lacks a
  // final line ending. A section counts only with a non-empty line, a bare word is enough, and a
  // missing file gives false.
  Plant(file, "[Filled]\r\nA=1\r\n[Empty]\r\n[Flag]\r\nflag\r\n[Blank]\r\n\r\n[Last]\r\nZ=9");
  struct Case {
    std::string file;
    const char* section;
    bool exists;
  };
  const std::vector<Case> cases = {
      {file, "Filled", true},   {file, "filled", true},  {file, "Flag", true},
      {file, "Last", true},     {file, "Empty", false},  {file, "Blank", false},
      {file, "Nowhere", false}, {folder.File("missing.ini"), "Filled", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IniSectionExists(c.file, c.section), c.exists) << c.file << " [" << c.section << "]";
}

}  // namespace
}  // namespace vrq
