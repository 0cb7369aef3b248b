#include "config/setup_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "base/byte_stream.h"
#include "base/rename_over.h"
#include "config/debug_log_settings.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

constexpr uint32_t kNovember14 = 1700000000;  // 14.11.2023 22:13:20 UTC

class SetupLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::PinTimeZoneToUtc();
    log.set_clock([this] { return now; });
  }
  uint32_t now = kNovember14;
  SetupLog log;
  TempFolder folder;
};

TEST_F(SetupLogTest, TextAndTabLines) {
  log.LogStarted();
  log.Log(lvl::vrb, cat::package, "Got %d files", 3);
  log.Log(lvl::min, 42, "odd");
  log.LogStopped();

  const std::string text = folder.File("text.log"), tab = folder.File("tab.log");
  ASSERT_EQ(log.SaveTo(text, lvl::dbg, kLogFormatText), 0u);
  ASSERT_EQ(log.SaveTo(tab, lvl::dbg, kLogFormatTab), 0u);

  EXPECT_EQ(ReadWholeFile(text),
            "22:13:20 min/gen  Started: 14.11.2023, 22:13:20\r\n"
            "22:13:20 vrb/pkg  Got 3 files\r\n"
            "22:13:20 min/?\?\?  odd\r\n"
            "22:13:20 min/gen  Stopped: 14.11.2023, 22:13:20\r\n"
            "\r\n\r\n");
  EXPECT_EQ(ReadWholeFile(tab),
            "14.11.2023\t22:13:20.000\t1700000000\tgeneral\tStarted: 14.11.2023, 22:13:20\r\n"
            "14.11.2023\t22:13:20.000\t1700000000\tpackage\tGot 3 files\r\n"
            "14.11.2023\t22:13:20.000\t1700000000\t???\todd\r\n"
            "14.11.2023\t22:13:20.000\t1700000000\tgeneral\tStopped: 14.11.2023, 22:13:20\r\n"
            "\r\n\r\n");
}

TEST_F(SetupLogTest, SaveAppendsFiltersByLevelAndKeepsTheBuffer) {
  const std::string path = folder.File("setup.log");
  WriteWholeFile(path, "old\r\n");
  log.Log(lvl::nrm, cat::general, "normal");
  log.Log(lvl::vrb, cat::general, "verbose");
  ASSERT_EQ(log.SaveTo(path, lvl::nrm, kLogFormatText), 0u);
  EXPECT_EQ(ReadWholeFile(path), "old\r\n22:13:20 nrm/gen  normal\r\n\r\n\r\n");
  EXPECT_EQ(log.entries().size(), 2u);
}

TEST_F(SetupLogTest, UnknownFormatWritesOnlyTheSeparator) {
  const std::string path = folder.File("x.log");
  log.Log(lvl::min, cat::general, "line");
  ASSERT_EQ(log.SaveTo(path, lvl::dbg, 2), 0u);
  EXPECT_EQ(ReadWholeFile(path), "\r\n\r\n");
}

TEST_F(SetupLogTest, UnopenableFileReturnsAnErrorAndChangesNothing) {
  EXPECT_NE(log.SaveTo(folder.File("missing-folder/x.log"), lvl::dbg, kLogFormatText), 0u);
}

TEST_F(SetupLogTest, LongLinesAreCut) {
  log.Log(lvl::min, cat::general, "%s", std::string(40000, 'x').c_str());
  EXPECT_EQ(log.entries().back().text.size(), 32767u);
}

TEST_F(SetupLogTest, ContinuousWritingFlushesPastTheIntervalAndAtStop) {
  const std::string path = folder.File("cont.log");
  log.LogStarted();
  log.StartContinuous(path, lvl::nrm, kLogFormatText, 2);  // counter starts at 1
  log.Log(lvl::nrm, cat::file, "a");                       // 2: not past the interval
  EXPECT_EQ(ReadWholeFile(path), "");
  log.Log(lvl::dbg, cat::file, "b");  // 3: flush, without the debug line
  EXPECT_EQ(ReadWholeFile(path),
            "22:13:20 min/gen  Started: 14.11.2023, 22:13:20\r\n22:13:20 nrm/fil  a\r\n");
  EXPECT_TRUE(log.entries().empty());
  log.Log(lvl::nrm, cat::file, "c");
  log.LogStopped();  // flushes at once, with no run separator
  EXPECT_EQ(ReadWholeFile(path),
            "22:13:20 min/gen  Started: 14.11.2023, 22:13:20\r\n22:13:20 nrm/fil  a\r\n"
            "22:13:20 nrm/fil  c\r\n22:13:20 min/gen  Stopped: 14.11.2023, 22:13:20\r\n");
}

// A text-format run of about `size` bytes whose lines are tagged with `tag`.
std::string RunText(const std::string& tag, size_t size) {
  std::string run = "10:00:00 min/gen  Started: 01.01.2024, 10:00:00\r\n";
  while (run.size() < size) run += "10:00:01 vrb/gen  " + tag + " " + std::string(60, '.') + "\r\n";
  return run + "\r\n\r\n";
}

TEST_F(SetupLogTest, TrimmingKeepsTheFirstRunAndTheRecentOnes) {
  const std::string path = folder.File("setup.log");
  // Runs of 50 000 bytes: the first, four in the middle, and one that starts inside the last
  // 102 400 bytes once this run's own lines are appended.
  std::string content;
  for (int i = 0; i < 6; ++i) content += RunText("run" + std::to_string(i), 50000);
  ASSERT_GT(content.size(), 300000u - 1000);
  WriteWholeFile(path, content);

  log.set_max_size(200000);
  log.set_min_size(102400);
  log.LogStarted();
  log.Log(lvl::min, cat::general, "latest");
  ASSERT_EQ(log.SaveTo(path, lvl::dbg, kLogFormatText), 0u);

  const std::string trimmed = ReadWholeFile(path);
  EXPECT_EQ(trimmed.find("run1"), std::string::npos);
  EXPECT_EQ(trimmed.find("run3"), std::string::npos);
  EXPECT_NE(trimmed.find("run4"), std::string::npos);  // starts within the last 102 400 bytes
  EXPECT_NE(trimmed.find("run5"), std::string::npos);
  EXPECT_NE(trimmed.find("latest"), std::string::npos);
  EXPECT_LT(trimmed.size(), 50100u + 102400u + 200u);
  // The cut falls on run boundaries.
  EXPECT_EQ(trimmed.compare(0, 50000, content, 0, 50000), 0);
  EXPECT_EQ(trimmed.find("Started:", 50000) - 18, content.find("Started:", 20) - 18);
}

// The trimming reads the file in blocks of 64 KiB, the first from offset 20: a "Started:"
// across two blocks is found.
TEST_F(SetupLogTest, TrimmingFindsARunStartAcrossTwoBlocks) {
  const std::string path = folder.File("setup.log");
  std::string first = RunText("first", 65000);
  const size_t marker = 20 + 65536 - 4;  // the second run's "Started:": half in each block
  first.insert(first.size() - 4, marker - 18 - first.size(), '.');
  const std::string content = first + RunText("middle", 300000) + RunText("last", 1000);
  WriteWholeFile(path, content);
  log.set_max_size(200000);
  log.set_min_size(102400);
  log.LogStarted();
  ASSERT_EQ(log.SaveTo(path, lvl::dbg, kLogFormatText), 0u);

  const std::string trimmed = ReadWholeFile(path);
  EXPECT_EQ(trimmed.find("middle"), std::string::npos);
  EXPECT_EQ(trimmed.find("Started:", 20), marker);  // the first run is kept exactly
  EXPECT_EQ(trimmed.compare(0, first.size(), first), 0);
  EXPECT_NE(trimmed.find("last"), std::string::npos);
}

// Past 4 GiB, where the runtime's long file positions (32-bit on Windows) give out, the log is
// still trimmed. The file is sparse: its middle is a hole that takes no room on disk.
TEST_F(SetupLogTest, LogPastFourGibIsStillTrimmed) {
  const std::string path = folder.File("setup.log");
  const std::string first = RunText("first", 1000), tail = RunText("last", 1000);
  const std::string head = first + RunText("middle", 1000);
  {
    FileStream file;
    size_t done = 0;
    ASSERT_TRUE(file.Create(path));
    ASSERT_TRUE(file.Write(head.data(), head.size(), &done));
    ASSERT_TRUE(file.Seek((int64_t{4} << 30) + (1 << 20), kSeekSet));
    ASSERT_TRUE(file.Write(tail.data(), tail.size(), &done));
  }
  log.set_max_size(200000);
  log.set_min_size(102400);
  log.LogStarted();
  log.Log(lvl::min, cat::general, "latest");
  ASSERT_EQ(log.SaveTo(path, lvl::dbg, kLogFormatText), 0u);
  ASSERT_LT(std::filesystem::file_size(path), 5000u);
  const std::string trimmed = ReadWholeFile(path);
  EXPECT_TRUE(trimmed.substr(0, first.size() + tail.size()) == first + tail);
  EXPECT_NE(trimmed.find("latest", first.size() + tail.size()), std::string::npos);
}

TEST_F(SetupLogTest, SingleRunAndTabFilesAreNeverTrimmed) {
  const std::string single = folder.File("single.log"), tab = folder.File("tab.log");
  WriteWholeFile(single, std::string(300000, 'x'));
  WriteWholeFile(tab, RunText("a", 150000) + RunText("b", 150000));
  log.set_max_size(1000);
  log.set_min_size(100);
  log.Log(lvl::min, cat::general, "x");
  ASSERT_EQ(log.SaveTo(single, lvl::dbg, kLogFormatText), 0u);
  EXPECT_GT(ReadWholeFile(single).size(), 300000u);
  ASSERT_EQ(log.SaveTo(tab, lvl::dbg, kLogFormatTab), 0u);
  EXPECT_GT(ReadWholeFile(tab).size(), 300000u);
}

TEST_F(SetupLogTest, RenderRtfFiltersColoursAndEscapes) {
  log.Log(lvl::min, cat::general, "C:\\Program Files");
  log.Log(lvl::nrm, cat::file, "normal");
  log.Log(lvl::vrb, cat::registry, "verbose");
  log.Log(lvl::dbg, cat::internet, "debug");

  const std::string header =
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}"
      "{\\colortbl ;\\red0\\green0\\blue0;\\red0\\green0\\blue128;\\red0\\green128\\blue0;"
      "\\red128\\green0\\blue0;}\\viewkind4\\f0\\fs20";
  EXPECT_EQ(log.RenderRtf(lvl::dbg, kAllLogCategories),
            header +
                "\\cf1 14.11.2023 22:13:20 general: \\b\\cf1 C:\\\\Program Files\\b0\\par"
                "\\cf1 14.11.2023 22:13:20 file: \\b\\cf2 normal\\b0\\par"
                "\\cf1 14.11.2023 22:13:20 registry: \\b\\cf3 verbose\\b0\\par"
                "\\cf1 14.11.2023 22:13:20 internet: \\b\\cf4 debug\\b0\\par");
  const std::string filtered = log.RenderRtf(lvl::vrb, 1u << cat::file | 1u << cat::internet);
  EXPECT_EQ(filtered, header + "\\cf1 14.11.2023 22:13:20 file: \\b\\cf2 normal\\b0\\par");
}

// Trimming puts the trimmed copy in the log's place; the Windows runtime's rename never
// replaces a file, so this runs under Wine too.
TEST(RenameOver, ReplacesOrKeepsTheTarget) {
  TempFolder folder;
  const std::string from = folder.File("setup.log.trim"), to = folder.File("setup.log");
  WriteWholeFile(from, "new");
  WriteWholeFile(to, "old");
  ASSERT_TRUE(RenameOver(from, to));
  EXPECT_EQ(ReadWholeFile(to), "new");
  EXPECT_FALSE(test::PathExists(from));

  // A source that is missing fails and leaves the target as it was.
  EXPECT_FALSE(RenameOver(from, to));
  EXPECT_EQ(ReadWholeFile(to), "new");

  // A target that does not exist yet is simply made.
  WriteWholeFile(from, "first");
  ASSERT_TRUE(RenameOver(from, folder.File("fresh.log")));
  EXPECT_EQ(ReadWholeFile(folder.File("fresh.log")), "first");
  // Nothing is left beside them.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"fresh.log", "setup.log"}));
}

TEST(SetupLogNames, LevelsAndCategories) {
  EXPECT_STREQ(LogLevelName(lvl::vrb), "Verbose");
  EXPECT_STREQ(LogLevelShortName(lvl::dbg), "dbg");
  EXPECT_STREQ(LogLevelName(-1), "???");
  EXPECT_STREQ(LogCategoryName(cat::internet), "internet");
  EXPECT_STREQ(LogCategoryShortName(cat::registry), "reg");
  EXPECT_STREQ(LogCategoryShortName(7), "???");
}

class FakeIni : public IniReader {
 public:
  std::map<std::string, std::string> values;  // "Section/Key" -> value
  std::string GetString(const char* s, const char* k, const std::string& d) const override {
    auto it = values.find(std::string(s) + "/" + k);
    return it == values.end() ? d : it->second;
  }
  unsigned GetUnsigned(const char* s, const char* k, unsigned d) const override {
    auto it = values.find(std::string(s) + "/" + k);
    return it == values.end() ? d : static_cast<unsigned>(std::stoul(it->second));
  }
  std::vector<std::string> SectionNames() const override { return {"BufferLog"}; }
};

TEST_F(SetupLogTest, DebugLogSettings) {
  FakeIni ini;
  DebugLogSettings defaults = ReadDebugLogSettings(ini);
  EXPECT_FALSE(defaults.enable);
  EXPECT_EQ(defaults.file_name, "SetupDbg.log");
  EXPECT_EQ(defaults.verbosity, lvl::dbg);
  EXPECT_EQ(defaults.limit, 1);

  // Sizes apply even when the debug log is off.
  ini.values = {{"BufferLog/MaxSize", "5000"}, {"BufferLog/MinSize", "300"}};
  ApplyDebugLogSettings(ReadDebugLogSettings(ini), "C:\\P\\Setup", log);
  EXPECT_EQ(log.max_size(), 5000u);
  EXPECT_EQ(log.min_size(), 300u);
  EXPECT_FALSE(log.continuous());

  // A plain name goes to the setup folder; one with a backslash is used as it stands.
  ini.values = {{"BufferLog/Enable", "1"}, {"BufferLog/FileName", "dbg.log"},
                {"BufferLog/Verbosity", "1"}, {"BufferLog/Limit", "0"}};
  ApplyDebugLogSettings(ReadDebugLogSettings(ini), "C:\\P\\Setup", log);
  EXPECT_TRUE(log.continuous());
  EXPECT_EQ(log.continuous_path(), "C:\\P\\Setup\\dbg.log");
  ini.values["BufferLog/FileName"] = "D:\\logs\\dbg.log";
  ApplyDebugLogSettings(ReadDebugLogSettings(ini), "C:\\P\\Setup", log);
  EXPECT_EQ(log.continuous_path(), "D:\\logs\\dbg.log");
}

}  // namespace
}  // namespace vrq
