// The initialisation-file wrapper's own look at the file.
#include <gtest/gtest.h>
#include <windows.h>

#include "config/ini_file.h"
#include "tests/native/ini_text_cases.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

TEST(IniFile, IsMissingOrEmpty) {
  test::TempFolder folder;
  test::WriteWholeFile(folder.File("empty.ini"), "");
  test::WriteWholeFile(folder.File("one.ini"), "[A]\r\nB=1\r\n");
  test::WriteWholeFile(folder.File("newline.ini"), "\r\n");
  ASSERT_TRUE(CreateDirectoryA(folder.File("folder.ini").c_str(), nullptr));
  const struct { const char* name; bool missing_or_empty; } kCases[] = {
      {"missing.ini", true},
      {"empty.ini", true},
      {"folder.ini", true},
      {"newline.ini", false},  // any byte counts
      {"one.ini", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(IniFile(folder.File(c.name)).IsMissingOrEmpty(), c.missing_or_empty) << c.name;
}

// The table the portable reader is held to natively (tests/native/ini_text_test.cpp) is what
// the profile functions read.
TEST(IniFile, ReadsAsThePortableReaderIsTold) {
  test::TempFolder folder;
  int n = 0;
  for (const test::IniTextCase& c : test::kIniTextCases) {
    const std::string path = folder.File("case" + std::to_string(n++) + ".ini");
    test::WriteWholeFile(path, c.content);
    const IniFile ini(path);
    for (const test::IniQuery& q : c.queries) {
      SCOPED_TRACE(std::string(c.name) + ": [" + q.section + "] " + q.key);
      EXPECT_EQ(ini.GetString(q.section, q.key, q.default_text), q.text);
      EXPECT_EQ(ini.GetUnsigned(q.section, q.key, 77), q.number);
    }
    EXPECT_EQ(ini.SectionNames(), c.sections) << c.name;
  }
}

}  // namespace
}  // namespace vrq
