// Another user against the real engine's exit clean-up: a folder named like a storage folder
// planted in the Temp folder with a file held open in it, whose subfolder is swapped for a link
// to a folder outside once the engine has ended; then the machine restarts (wineboot -r), which
// carries out what the engine left to the restart. Wine keeps neither owners nor access lists of
// files (it shows the Unix owner and mode), so the planter gives its folder another Unix owner
// or an open mode, which Wine shows as ANONYMOUS LOGON and as Everyone's write access.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "system/file_tree.h"
#include "system/handles.h"
#include "tests/native/temp_folder.h"
#include "tests/win/engine_fixture.h"
#include "tests/win/file_links.h"
#include "tests/win/pending_renames_list.h"
#include "tests/win/planter.h"
#include "tests/win/process_runner.h"
#include "tests/win/wine_machine.h"

namespace vrq {
namespace test {
namespace {

// The Windows version Wine reports to the engine: NT 4 has no handles that stay off links, so
// the engine removes by path there, under the same rules.
class ReportedWindows {
 public:
  explicit ReportedWindows(const char* version) {
    if (!*version) return;
    RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr);
    if (key_)
      RegSetValueExA(key_, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                     static_cast<DWORD>(strlen(version) + 1));
  }
  ~ReportedWindows() {
    if (!key_) return;
    RegDeleteValueA(key_, "Version");
    RegCloseKey(key_);
  }

 private:
  static constexpr char kKey[] = "Software\\Wine\\AppDefaults\\setup_rx_pro.exe";
  HKEY key_ = nullptr;
};

class StorageAttackTest : public EngineTest {};

// Each case: a planted folder the engine must not take for one of its own, or whose contents it
// must not leave to the restart; on the Windows Wine reports by default (removal through
// handles) and on NT 4 (removal by path).
TEST_F(StorageAttackTest, PlantedStorageFolderWithSwappedSubfolder_VictimSurvivesTheRestart) {
  const struct {
    const char* description;
    const char* owner;
    const char* access;
    bool contents_kept;  // the engine leaves the planter's files alone
    const char* windows;
  } cases[] = {
      {"another account's folder", "other", "closed", true, ""},
      {"a folder of the engine's account that everyone may write", "own", "open", false, ""},
      {"another account's folder, NT 4", "other", "closed", true, "nt40"},
      {"a folder of the engine's account that everyone may write, NT 4", "own", "open", false,
       "nt40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    ReportedWindows windows(c.windows);
    TempFolder scratch;
    const std::string temp = scratch.File("Temp");
    const std::string planted = temp + "\\_rx_proI.tm~zzzzzz";
    const std::string outside = scratch.File("system-files");
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
    PendingRenames pending;

    Planter planter({"folder", planted, outside, c.owner, c.access});
    ASSERT_TRUE(planter.Await("planted"));
    const std::string short_planted = ShortPathOf(planted);
    RunEngine({"/version"}, "ok", {{"TEMP", temp}, {"TMP", temp}});

    EXPECT_EQ(PathExists(planted + "\\note.txt"), c.contents_kept);
    EXPECT_EQ(PathExists(planted + "\\vrq_run.lock"), c.contents_kept);
    // Windows deletes by path at its restart, through whatever stands there by then.
    EXPECT_EQ(pending.SourcesAtOrBelow(planted), std::vector<std::string>());
    EXPECT_EQ(pending.SourcesAtOrBelow(short_planted), std::vector<std::string>());

    planter.Signal("swap");
    ASSERT_TRUE(planter.Await("swapped"));
    ASSERT_TRUE(PathExists(planted + "\\sub\\held.vpu")) << "the link is not in place";
    RestartWindows();
    EXPECT_EQ(ReadWholeFile(outside + "\\held.vpu"), "victim\n");
    RemoveUnixLink(planted + "\\sub");
  }
}

// The removal itself, handed another account's folder: it reads the owner through the handle it
// removes with, so no check by name before it matters.
TEST(StorageFolderRemoval, AnotherAccountsFolderIsLeftAlone) {
  TempFolder scratch;
  const std::string planted = scratch.File("_rx_proI.tm~zzzzzy");
  const std::string outside = scratch.File("system-files");
  Planter planter({"folder", planted, outside, "other", "closed"});
  ASSERT_TRUE(planter.Await("planted"));
  SetupLog log;
  SGW32P state(log);
  state.m_osFlags = kOsNt;

  EXPECT_EQ(DeleteFolderTree(state, planted, true), Removal::kStays);
  EXPECT_TRUE(PathExists(planted + "\\note.txt"));
  EXPECT_TRUE(PathExists(planted + "\\vrq_run.lock"));
  EXPECT_TRUE(state.m_restartLists.empty());
  EXPECT_FALSE(state.m_bNeedReboot);

  planter.Signal("swap");
  ASSERT_TRUE(planter.Await("swapped"));
  RemoveUnixLink(planted + "\\sub");
}

}  // namespace
}  // namespace test
}  // namespace vrq
