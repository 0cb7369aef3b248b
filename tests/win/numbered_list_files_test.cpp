// The mail program's numbered lists edited in real files: results, the new text, files that
// cannot be opened, and a planted file of the working name the edits must never write.
#include "system/numbered_list_files.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/handles.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

// Sample with four checkers, the second of which is the product's. After the removal and
// renumbering the text must equal kAvConfigCleaned, with Count lowered from 4 to 3 and the later
// entries shifted down by one.
const char kAvConfig[] =
    "[General]\r\nCheckers=1\r\n"
    "[Checkers]\r\nCount=4\r\nChecker #1=TAVDLLPlugin.C:\\Other\\a.bav\r\n"
    "Checker #2=TAVDLLPlugin.C:\\Bat\\RxBatEx.bav\r\nChecker #3=TAVDLLPlugin.C:\\Other\\c.bav\r\n"
    "Checker #4=TAVDLLPlugin.C:\\Other\\d.bav\r\n";

const char kAvConfigCleaned[] =
    "[General]\r\nCheckers=1\r\n"
    "[Checkers]\r\nCount=3\r\nChecker #1=TAVDLLPlugin.C:\\Other\\a.bav\r\n"
    "Checker #2=TAVDLLPlugin.C:\\Other\\c.bav\r\nChecker #3=TAVDLLPlugin.C:\\Other\\d.bav\r\n";

// The product's plugin line is in capitals here, while the tests name it in mixed case, so the
// matching must ignore case.
const char kPlugins[] =
    "[Plugins]\r\nCount=2\r\nPlugin #1=C:\\Product\\RXBATPLG.TBP\r\nPlugin #2=C:\\X\\other.tbp\r\n";

const char kPluginsCleaned[] = "[Plugins]\r\nCount=1\r\nPlugin #1=C:\\X\\other.tbp\r\n";

// Lists every entry in the folder so the tests can count files and catch a working file left
// behind. It returns an empty list if the search cannot start.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = data.cFileName;
    // The search also returns the folder itself and its parent under these two names, and counting
    // them would spoil the expected totals.
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

TEST(NumberedListFiles, RemovingTheProductsEntriesLeavesWholeLists) {
  TempFolder folder;
  ASSERT_TRUE(WriteWholeFile(folder.File("avconfig.ini"), kAvConfig));
  ASSERT_TRUE(WriteWholeFile(folder.File("TBPlugin.INI"), kPlugins));

  // The match is on the tail of the value. Removal alone leaves a gap in the numbering, which the
  // next call closes.
  EXPECT_EQ(RemoveNumberedEntries(folder.path(), "avconfig.ini", "Checkers", "RxBatEx.bav"), 0u);
  EXPECT_EQ(RenumberEntries(folder.path(), "avconfig.ini", "Checkers", "Checker #%d"), 0u);
  EXPECT_EQ(ReadWholeFile(folder.File("avconfig.ini")), kAvConfigCleaned);

  // Plain removal followed by renumbering turns Count=2 into Count=1 and makes the remaining
  // plugin #1.
  EXPECT_EQ(RemoveNumberedEntries(folder.path(), "TBPlugin.INI", "Plugins", "RxBatPlg.tbp"), 0u);
  EXPECT_EQ(RenumberEntries(folder.path(), "TBPlugin.INI", "Plugins", "Plugin #%d"), 0u);
  EXPECT_EQ(ReadWholeFile(folder.File("TBPlugin.INI")), kPluginsCleaned);

  // Removing again finds nothing and changes nothing.
  EXPECT_EQ(RemoveNumberedEntries(folder.path(), "avconfig.ini", "Checkers", "RxBatEx.bav"), 0u);
  EXPECT_EQ(ReadWholeFile(folder.File("avconfig.ini")), kAvConfigCleaned);
  // Only the two files written above may remain.
  EXPECT_EQ(FilesIn(folder.path()).size(), 2u) << "a working file was left behind";
}

TEST(NumberedListFiles, FindsTheEntryOnlyWhereItIs) {
  TempFolder folder;
  ASSERT_TRUE(WriteWholeFile(folder.File("avconfig.ini"), kAvConfig));
  const std::string path = folder.File("avconfig.ini");
  // The search ignores case: lower-case text still finds the entry.
  EXPECT_EQ(FindNumberedEntry(path, "tavdllplugin.c:\\bat\\rxbatex.bav", 1000), 18u);
  // The same text with 1 in place of 1000 yields 0.
  EXPECT_EQ(FindNumberedEntry(path, "TAVDLLPlugin.C:\\Bat\\RxBatEx.bav", 1), 0u);
  EXPECT_EQ(FindNumberedEntry(path, "TAVDLLPlugin.D:\\RxBatEx.bav", 1000), 0u);
  // A missing file yields 0 from the search, unlike the edits below, which give 2 for a missing
  // file.
  EXPECT_EQ(FindNumberedEntry(folder.File("missing.ini"), "RxBatEx.bav", 1000), 0u);
}

TEST(NumberedListFiles, MovesOneEntryAndRemovesLines) {
  TempFolder folder;
  ASSERT_TRUE(WriteWholeFile(folder.File("TBPlugin.INI"),
                             "[Plugins]\r\nCount=1\r\nPlugin #3=C:\\X\\a.tbp\r\n"));
  // The entry moves from #3 to #1 only when its value matches the given text. Count is left as
  // written.
  EXPECT_EQ(MoveNumberedEntry(folder.path(), "TBPlugin.INI", "Plugins", 3, 1, "C:\\X\\a.tbp",
                              "Plugin #%d"),
            0u);
  EXPECT_EQ(ReadWholeFile(folder.File("TBPlugin.INI")),
            "[Plugins]\r\nCount=1\r\nPlugin #1=C:\\X\\a.tbp\r\n");
  // The match ignores case. Only the matching line goes, and Count stays 1 even though the list is
  // now empty.
  EXPECT_EQ(RemoveLinesWith(folder.path(), "TBPlugin.INI", "a.TBP"), 0u);
  EXPECT_EQ(ReadWholeFile(folder.File("TBPlugin.INI")), "[Plugins]\r\nCount=1\r\n");
}

// A file another program holds shut: every edit gives 2 and the file keeps its text; a search
// reports the read error.
TEST(NumberedListFiles, AFileThatCannotBeOpenedStaysAsItWas) {
  TempFolder folder;
  const std::string path = folder.File("avconfig.ini");
  ASSERT_TRUE(WriteWholeFile(path, kAvConfig));
  {
    // Share mode 0 means no other open of the file can succeed while this handle lives. The handle
    // closes when the block ends.
    ScopedHandle held(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(FindNumberedEntry(path, "RxBatEx.bav", 1000), 1006u);
    EXPECT_EQ(RemoveNumberedEntries(folder.path(), "avconfig.ini", "Checkers", "RxBatEx.bav"),
              2u);
    EXPECT_EQ(RenumberEntries(folder.path(), "avconfig.ini", "Checkers", "Checker #%d"), 2u);
    EXPECT_EQ(RemoveLinesWith(folder.path(), "avconfig.ini", "Checker"), 2u);
    EXPECT_EQ(MoveNumberedEntry(folder.path(), "avconfig.ini", "Checkers", 4, 9, "x",
                                "Checker #%d"),
              2u);
  }
  // Every failed edit left the file untouched.
  EXPECT_EQ(ReadWholeFile(path), kAvConfig);
  EXPECT_EQ(RemoveLinesWith(folder.path(), "missing.ini", "x"), 2u);
  // Only avconfig.ini may remain: the failed edits created no working file.
  EXPECT_EQ(FilesIn(folder.path()).size(), 1u) << "a working file was left behind";
}

// The user owns the mail program's folder: a file (or link) there named like a working file
// must never be written through.
TEST(NumberedListFiles, APlantedTempIniIsNeverWritten) {
  TempFolder folder;
  const char kPlanted[] = "planted by the folder's owner\r\n";
  // A file already holding the working name. The edits must work around it, not overwrite or
  // remove it.
  ASSERT_TRUE(WriteWholeFile(folder.File("temp.ini"), kPlanted));
  ASSERT_TRUE(WriteWholeFile(folder.File("avconfig.ini"), kAvConfig));
  ASSERT_TRUE(WriteWholeFile(folder.File("TBPlugin.INI"), kPlugins));

  EXPECT_EQ(RemoveNumberedEntries(folder.path(), "avconfig.ini", "Checkers", "RxBatEx.bav"), 0u);
  EXPECT_EQ(RenumberEntries(folder.path(), "avconfig.ini", "Checkers", "Checker #%d"), 0u);
  EXPECT_EQ(RemoveLinesWith(folder.path(), "TBPlugin.INI", "RxBatPlg.tbp"), 0u);
  EXPECT_EQ(MoveNumberedEntry(folder.path(), "TBPlugin.INI", "Plugins", 2, 1, "C:\\X\\other.tbp",
                              "Plugin #%d"),
            0u);

  EXPECT_EQ(ReadWholeFile(folder.File("temp.ini")), kPlanted);
  EXPECT_EQ(ReadWholeFile(folder.File("avconfig.ini")), kAvConfigCleaned);
  EXPECT_EQ(ReadWholeFile(folder.File("TBPlugin.INI")), "[Plugins]\r\nCount=2\r\nPlugin #1=C:\\X\\other.tbp\r\n");
  // The three files written above, and nothing more.
  EXPECT_EQ(FilesIn(folder.path()).size(), 3u) << "a working file was left behind";
}

}  // namespace
}  // namespace vrq
