// The initialisation-file wrapper's own look at the file.
#include <gtest/gtest.h>
#include <windows.h>

#include "config/ini_file.h"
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

}  // namespace
}  // namespace vrq
