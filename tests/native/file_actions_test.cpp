// Whole-file actions, checked against the C runtime's own reading of file times.
#include "base/file_actions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/native/file_times.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

TEST(FileActions, CopyReplacesTheDestination) {
  test::TempFolder folder;
  const std::string from = folder.File("from"), to = folder.File("to");
  WriteWholeFile(from, std::string("new\0content", 11));
  EXPECT_EQ(CopyFileOver(from, to), 0u);
  EXPECT_EQ(ReadWholeFile(to), std::string("new\0content", 11));
  WriteWholeFile(to, "a longer older content");
  EXPECT_EQ(CopyFileOver(from, to), 0u);
  EXPECT_EQ(ReadWholeFile(to), std::string("new\0content", 11));

  EXPECT_EQ(CopyFileOver(folder.File("missing"), to), 2u);  // ERROR_FILE_NOT_FOUND
  EXPECT_EQ(ReadWholeFile(to), std::string("new\0content", 11));
  EXPECT_NE(CopyFileOver(from, folder.File("no-folder/to")), 0u);
}

TEST(FileActions, TimesAreSecondsSince1970) {
  test::TempFolder folder;
  const std::string file = folder.File("f");
  WriteWholeFile(file, "x");
  int64_t seconds = 0;
  for (int64_t time : {int64_t{1700000000}, int64_t{1}, int64_t{2147483647}, int64_t{4102444800}}) {
    EXPECT_EQ(SetFileTimes(file, time), 0u) << time;
    EXPECT_EQ(test::ModificationTime(file), time);
    ASSERT_TRUE(FileModificationTime(file, &seconds));
    EXPECT_EQ(seconds, time);
  }
  EXPECT_FALSE(FileModificationTime(folder.File("missing"), &seconds));
  EXPECT_FALSE(FileModificationTime(folder.path(), &seconds));  // a folder is no file
  EXPECT_EQ(SetFileTimes(folder.File("missing"), 1700000000), 2u);
}

}  // namespace
}  // namespace vrq
