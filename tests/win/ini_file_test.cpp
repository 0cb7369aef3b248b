// The initialisation-file wrapper's own look at the file.
#include <gtest/gtest.h>
#include <windows.h>

#include "config/ini_file.h"
#include "base/file_listing.h"
#include "system/handles.h"
#include "tests/native/ini_edit_cases.h"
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

// The whole file written in one replacement is the portable editor's text, the profile functions
// read each key set, and nothing is left beside it.
TEST(IniFile, WriteReplacesTheFileWithTheEditedText) {
  for (const test::IniEditCase& c : test::kIniEditCases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    const std::string path = folder.File("settings.ini");
    if (!c.before.empty()) ASSERT_TRUE(test::WriteWholeFile(path, c.before));
    EXPECT_EQ(IniFile(path).Write(c.changes), 0u);
    EXPECT_EQ(test::ReadWholeFile(path), c.after);
    EXPECT_EQ(FilesInFolder(folder.path()), std::vector<std::string>{"settings.ini"});
    if (!c.changes.empty()) {
      const IniChange& last = c.changes.back();
      EXPECT_EQ(IniFile(path).GetString(last.section.c_str(), last.key.c_str(), "?"), last.value);
    }
  }
}

// A file that cannot be written keeps its content; the error is the step's.
TEST(IniFile, WriteThatFailsLeavesTheFileAsItWas) {
  test::TempFolder folder;
  const std::string path = folder.File("settings.ini");
  ASSERT_TRUE(test::WriteWholeFile(path, "[A]\r\nx=1\r\n"));
  EXPECT_EQ(IniFile(folder.File("missing\\settings.ini")).Write({{"A", "x", "2"}}),
            static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
  ASSERT_TRUE(CreateDirectoryA(folder.File("folder.ini").c_str(), nullptr));
  EXPECT_EQ(IniFile(folder.File("folder.ini")).Write({{"A", "x", "2"}}),
            static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  // A file that is there but cannot be read is not taken for an empty one: its keys would go.
  {
    const ScopedHandle reader(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    EXPECT_EQ(IniFile(path).Write({{"A", "y", "2"}}),
              static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(test::ReadWholeFile(path), "[A]\r\nx=1\r\n");
}

}  // namespace
}  // namespace vrq
