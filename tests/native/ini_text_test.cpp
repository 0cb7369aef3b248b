// The portable reader of initialisation files. Under Wine the same inputs are compared with the
// profile functions themselves (tests/win/ini_file_test.cpp).
#include "config/ini_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/native/ini_text_cases.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::kIniTextCases;

// Every query runs through both GetString and GetUnsigned with the default 77. A missing key
// therefore shows as 77, while a present value with no digits shows as 0.
TEST(IniText, ReadsValuesAsTheProfileFunctionsDo) {
  for (const test::IniTextCase& c : kIniTextCases) {
    const IniText ini(c.content);
    for (const test::IniQuery& q : c.queries) {
      SCOPED_TRACE(std::string(c.name) + ": [" + q.section + "] " + q.key);
      EXPECT_EQ(ini.GetString(q.section, q.key, q.default_text), q.text);
      EXPECT_EQ(ini.GetUnsigned(q.section, q.key, 77), q.number);
    }
    // The whole vector is compared, so order and repeated names both count.
    EXPECT_EQ(ini.SectionNames(), c.sections) << c.name;
  }
}

// A file that cannot be opened reads as empty text: defaults come back and no sections are listed.
TEST(IniText, FileThatCannotBeReadIsEmpty) {
  test::TempFolder folder;
  const IniText missing = IniText::FromFile(folder.File("missing.ini"));
  EXPECT_EQ(missing.GetString("a", "b", "default"), "default");
  EXPECT_TRUE(missing.SectionNames().empty());

  test::WriteWholeFile(folder.File("one.ini"), "[a]\r\nb=1\r\n");
  EXPECT_EQ(IniText::FromFile(folder.File("one.ini")).GetUnsigned("a", "b", 0), 1u);
  // The upper-case "A"/"B" still finds the key written as a/b, because lookups ignore case.
  EXPECT_EQ(OpenIniReader(folder.File("one.ini"))->GetString("A", "B", ""), "1");
}

}  // namespace
}  // namespace vrq
