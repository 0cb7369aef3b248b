// The multi-string list of virtual device drivers: adding a path once, taking one out, and
// lists that are empty, cut short or hold gaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/vdd_list.h"

namespace vrq {
namespace {

using Paths = std::vector<std::string>;

// Built from a std::string rather than a C string, so the embedded zero bytes of the "\0"s
// literals below reach the byte vector.
std::vector<char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A full Windows path used as the list's own entry; the cases spell it in other case to check that
// matching ignores case.
const char kOurs[] = "C:\\Program Files\\Ravix\\vrqvdd.dll";

TEST(VddList, ReadingKeepsEveryPathInOrderAndNothingElse) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string value;
    Paths paths;
  } kCases[] = {
      {"no bytes", ""s, {}},
      {"one zero byte", "\0"s, {}},
      {"two zero bytes", "\0\0"s, {}},
      {"one path", "a.dll\0\0"s, {"a.dll"}},
      {"two paths", "a.dll\0b.dll\0\0"s, {"a.dll", "b.dll"}},
      {"without the final empty string", "a.dll\0b.dll\0"s, {"a.dll", "b.dll"}},
      {"without any terminator", "a.dll\0b.dll"s, {"a.dll", "b.dll"}},
      {"zero bytes in front", "\0\0a.dll\0\0"s, {"a.dll"}},
      {"an empty string inside", "a.dll\0\0b.dll\0\0"s, {"a.dll", "b.dll"}},
      {"many zero bytes after", "a.dll\0\0\0\0\0"s, {"a.dll"}},
  };
  // The cases show that ReadVddPaths drops every empty string, wherever it stands, and that a last
  // path with no zero byte after it is still read.
  for (const auto& c : kCases) EXPECT_EQ(ReadVddPaths(Bytes(c.value)), c.paths) << c.what;
}

TEST(VddList, ValueEndsWithTheEmptyStringAndAnEmptyListIsTwoZeroBytes) {
  using namespace std::string_literals;
  // An empty list is written as two zero bytes, not none; {"a.dll"} gives its five letters
  // followed by two zeros, and each further path adds one separating zero.
  EXPECT_EQ(VddValue({}), Bytes("\0\0"s));
  EXPECT_EQ(VddValue({"a.dll"}), Bytes("a.dll\0\0"s));
  EXPECT_EQ(VddValue({"a.dll", "b.dll"}), Bytes("a.dll\0b.dll\0\0"s));
}

TEST(VddList, RemovalTakesOutWholeEntriesIgnoringCaseAndKeepsTheRestInOrder) {
  const struct {
    const char* what;
    Paths list;
    const char* path;
    bool removed;
    Paths after;
  } kCases[] = {
      {"the only entry", {kOurs}, kOurs, true, {}},
      {"between others' entries", {"a.dll", kOurs, "b.dll"}, kOurs, true, {"a.dll", "b.dll"}},
      {"in other case", {"a.dll", "c:\\PROGRAM FILES\\RAVIX\\VRQVDD.DLL"}, kOurs, true, {"a.dll"}},
      {"listed twice", {kOurs, "a.dll", kOurs}, kOurs, true, {"a.dll"}},
      {"absent", {"a.dll", "b.dll"}, kOurs, false, {"a.dll", "b.dll"}},
      {"an entry ending with the path", {"x\\vrqvdd.dll"}, "vrqvdd.dll", false, {"x\\vrqvdd.dll"}},
      {"an entry that starts with the path", {"a.dll.old"}, "a.dll", false, {"a.dll.old"}},
      {"an entry shorter than the path", {"a.dll"}, "xa.dll", false, {"a.dll"}},
      {"an empty list", {}, kOurs, false, {}},
  };
  // Each case works on a copy of its list, so the table itself stays unchanged across checks.
  for (const auto& c : kCases) {
    Paths list = c.list;
    // The result reports whether anything was taken out; in "listed twice", one call removes both
    // copies.
    EXPECT_EQ(RemoveVddPath(list, c.path), c.removed) << c.what;
    EXPECT_EQ(list, c.after) << c.what;
  }
}

TEST(VddList, AddingPutsThePathOnceAtTheEnd) {
  const struct {
    const char* what;
    Paths list;
    Paths after;
  } kCases[] = {
      {"an empty list", {}, {kOurs}},
      {"beside another driver's entry", {"a.dll"}, {"a.dll", kOurs}},
      {"already there", {kOurs}, {kOurs}},
      {"already there before others", {kOurs, "a.dll"}, {"a.dll", kOurs}},
      {"there in other case", {"c:\\program files\\ravix\\VRQVDD.dll", "a.dll"}, {"a.dll", kOurs}},
  };
  // Every case adds the same path twice, so the second call also checks that adding is idempotent.
  for (const auto& c : kCases) {
    Paths list = c.list;
    AddVddPath(list, kOurs);
    // A path already present, in any case, is moved to the end and spelled as given, so {kOurs,
    // "a.dll"} becomes {"a.dll", kOurs}.
    EXPECT_EQ(list, c.after) << c.what;
    AddVddPath(list, kOurs);
    EXPECT_EQ(list, c.after) << c.what << ", added twice";
  }
}

// An empty entry would end the written list there: the other drivers after it would be lost.
TEST(VddList, AnEmptyPathIsNotAdded) {
  Paths list = {"a.dll"};
  AddVddPath(list, "");
  // The list keeps only its one entry: nothing is appended for the empty path.
  EXPECT_EQ(list, Paths{"a.dll"});
}

}  // namespace
}  // namespace vrq
