// The numbered lists of a mail program's settings files: finding an entry, removing entries
// with their count, and closing the gaps that removal leaves.
#include "system/numbered_lists.h"

#include <gtest/gtest.h>

#include <string>

namespace vrq {
namespace {

struct FindCase {
  const char* what;
  const char* content;
  const char* text;
  unsigned highest;
  bool found;
};

const FindCase kFindCases[] = {
    {"an entry holding the text", "[Checkers]\r\nCount=1\r\nChecker #1=TAVDLLPlugin.C:\\Bat\\RxBatEx.bav\r\n",
     "tavdllplugin.c:\\bat\\rxbatex.bav", 1000, true},
    {"no line holds the text", "[Checkers]\r\nCount=1\r\nChecker #1=TAVDLLPlugin.C:\\Other.bav\r\n",
     "RxBatEx.bav", 1000, false},
    {"the text outside a numbered line", "[Notes]\r\nSeen=RxBatEx.bav\r\n", "RxBatEx.bav", 1000,
     false},
    {"a number above the highest", "Checker #3=RxBatEx.bav\r\n", "RxBatEx.bav", 2, false},
    {"the highest number itself", "Checker #2=RxBatEx.bav\r\n", "RxBatEx.bav", 2, true},
    {"number 0", "Checker #0=RxBatEx.bav\r\n", "RxBatEx.bav", 1000, false},
    {"more than four characters between # and =", "Checker #00001=RxBatEx.bav\r\n",
     "RxBatEx.bav", 1000, false},
    {"four characters between # and =", "Checker #001 =RxBatEx.bav\r\n", "RxBatEx.bav", 1000,
     true},
    {"a # only after the =", "Checker=#1 RxBatEx.bav\r\n", "RxBatEx.bav", 1000, false},
    {"a last line without a line end", "x=1\r\nPlugin #7=C:\\P\\RxBatPlg.tbp", "rxbatplg.TBP",
     1000, true},
};

TEST(HasNumberedEntry, FindsOnlyNumberedLinesWithTheText) {
  for (const FindCase& c : kFindCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HasNumberedEntry(c.content, c.text, c.highest), c.found);
  }
}

struct RemoveCase {
  const char* what;
  const char* before;
  const char* text;
  size_t removed;
  const char* after;
};

const RemoveCase kRemoveCases[] = {
    {"one entry, count lowered",
     "[Checkers]\r\nCount=2\r\nChecker #1=A.bav\r\nChecker #2=TAVDLLPlugin.C:\\B\\RXBATEX.BAV\r\n"
     "[Other]\r\nx=rxbat\r\n",
     "RxBatEx.bav", 1,
     "[Checkers]\r\nCount=1\r\nChecker #1=A.bav\r\n[Other]\r\nx=rxbat\r\n"},
    {"every line with the text goes, in any section",
     "[Checkers]\r\nCount=3\r\nChecker #1=RxBatEx.bav\r\nChecker #2=a\r\n[Old]\r\nz=rxbatex.bav\r\n",
     "RxBatEx.bav", 2, "[Checkers]\r\nCount=1\r\nChecker #2=a\r\n[Old]\r\n"},
    {"a count below the number removed stays",
     "[Checkers]\r\nCount=1\r\nChecker #1=RxBatEx.bav\r\nChecker #2=RxBatEx.bav\r\n",
     "RxBatEx.bav", 2, "[Checkers]\r\nCount=1\r\n"},
    {"nothing to remove", "[Checkers]\r\nCount=1\r\nChecker #1=a\r\n", "RxBatEx.bav", 0,
     "[Checkers]\r\nCount=1\r\nChecker #1=a\r\n"},
};

TEST(RemoveNumberedEntryLines, DropsTheLinesAndLowersTheCount) {
  for (const RemoveCase& c : kRemoveCases) {
    SCOPED_TRACE(c.what);
    std::string text = c.before;
    EXPECT_EQ(RemoveNumberedEntryLines(&text, "Checkers", c.text), c.removed);
    EXPECT_EQ(text, c.after);
  }
}

struct RenumberCase {
  const char* what;
  const char* before;
  const char* after;
};

const RenumberCase kRenumberCases[] = {
    {"a gap left by a removed entry 2",
     "[Checkers]\r\nCount=3\r\nChecker #1=A\r\nChecker #3=C\r\nChecker #4=D\r\n[Plugins]\r\n"
     "Count=1\r\nPlugin #4=P\r\n",
     "[Checkers]\r\nCount=3\r\nChecker #1=A\r\nChecker #2=C\r\nChecker #3=D\r\n[Plugins]\r\n"
     "Count=1\r\nPlugin #4=P\r\n"},
    {"entry 20 is not taken along with entry 2",
     "[Checkers]\r\nCount=2\r\nChecker #2=B\r\nChecker #20=T\r\n",
     "[Checkers]\r\nCount=2\r\nChecker #1=B\r\nChecker #2=T\r\n"},
    {"the same key elsewhere stays",
     "[Other]\r\nChecker #2=keep\r\n[Checkers]\r\nCount=1\r\nChecker #2=B\r\n",
     "[Other]\r\nChecker #2=keep\r\n[Checkers]\r\nCount=1\r\nChecker #1=B\r\n"},
    {"no gaps: unchanged", "[Checkers]\r\nCount=2\r\nChecker #1=A\r\nChecker #2=B\r\n",
     "[Checkers]\r\nCount=2\r\nChecker #1=A\r\nChecker #2=B\r\n"},
    {"count 0: nothing done", "[Checkers]\r\nCount=0\r\nChecker #5=A\r\n",
     "[Checkers]\r\nCount=0\r\nChecker #5=A\r\n"},
};

TEST(RenumberEntryLines, ClosesTheGapsInOrder) {
  for (const RenumberCase& c : kRenumberCases) {
    SCOPED_TRACE(c.what);
    std::string text = c.before;
    RenumberEntryLines(&text, "Checkers", "Checker #%d");
    EXPECT_EQ(text, c.after);
  }
}

// Removing the product's entry 2 from 1..4 and closing the gap leaves 1..3 with Count 3.
TEST(RenumberEntryLines, AfterRemovalTheListIsWholeAgain) {
  std::string text =
      "[Checkers]\r\nCount=4\r\nChecker #1=A\r\nChecker #2=TAVDLLPlugin.C:\\B\\RxBatEx.bav\r\n"
      "Checker #3=C\r\nChecker #4=D\r\n";
  RemoveNumberedEntryLines(&text, "Checkers", "RxBatEx.bav");
  RenumberEntryLines(&text, "Checkers", "Checker #%d");
  EXPECT_EQ(text, "[Checkers]\r\nCount=3\r\nChecker #1=A\r\nChecker #2=C\r\nChecker #3=D\r\n");
}

}  // namespace
}  // namespace vrq
