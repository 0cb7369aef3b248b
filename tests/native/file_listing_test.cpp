#include "base/file_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

TEST(FileListing, NameHasEnds) {
  const struct { const char* name; bool matches; } kCases[] = {
      {"vps-1f0.vpu", true},
      {"VPS-2A.VPU", true},      // ASCII case does not count
      {"vps-.vpu", true},        // the ends may meet
      {"vps.vpu", false},        // shorter than both ends: they may not overlap
      {"vpsm-fff.vpu", false},
      {"vps-1.vpu.txt", false},
      {"xvps-1.vpu", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(NameHasEnds(c.name, "vps-", ".vpu"), c.matches) << c.name;
  EXPECT_TRUE(NameHasEnds("anything", "", ""));
}

TEST(FileListing, ListsMatchingFilesButNoFolders) {
  test::TempFolder folder;
  for (const char* name : {"vps-1.vpu", "VPS-2.VPU", "vpsm-3.vpu", "readme.txt"})
    test::WriteWholeFile(folder.File(name), "x");
  ASSERT_TRUE(std::filesystem::create_directory(folder.File("vps-4.vpu")));  // not a file

  std::vector<std::string> names = ListFiles(folder.path(), "vps-", ".vpu");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"VPS-2.VPU", "vps-1.vpu"}));
  EXPECT_EQ(FilesInFolder(folder.path()).size(), 4u);

  EXPECT_TRUE(FileExists(folder.File("readme.txt")));
  EXPECT_FALSE(FileExists(folder.File("vps-4.vpu")));  // a folder
  EXPECT_FALSE(FileExists(folder.File("missing.vpu")));
  EXPECT_TRUE(ListFiles(folder.File("missing"), "", "").empty());
  EXPECT_TRUE(ListFiles("", "", "").empty());
}

}  // namespace
}  // namespace vrq
