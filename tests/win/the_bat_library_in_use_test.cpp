// The Bat! running while the product is installed: its loaded checker library cannot be
// overwritten, so the new one waits beside it and takes its place at the next restart of
// Windows (which `wineboot -r` is), while both lists get their entries at once.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/restart_marker.h"
#include "system/handles.h"
#include "system/mail_client_win.h"
#include "system/restart_lists.h"
#include "system/system_information.h"
#include "tests/native/temp_folder.h"
#include "tests/win/pending_renames_list.h"
#include "tests/win/process_runner.h"
#include "tests/win/the_bat_fixture.h"
#include "tests/win/wine_machine.h"

namespace vrq {
namespace {

using test::SystemFolder;
using test::RestartWindows;

using test::ReadWholeFile;

// The Bat! holds its checker library as a loaded library is held: others may read it, nobody
// may write, delete or replace it.
ScopedHandle HoldAsLoaded(const std::string& path) {
  return ScopedHandle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(TheBatLibraryInUse, IsListedNowAndReplacedAtTheRestart) {
  test::TheBatFixture fixture;
  ReadOsFacts(fixture.state);
  test::TheBatAt at(fixture.bat.path());
  ASSERT_TRUE(at.set());
  const std::string library = fixture.bat.File("RxBatEx.bav");
  ASSERT_TRUE(test::WriteWholeFile(library, "old library"));

  ScopedHandle held = HoldAsLoaded(library);
  ASSERT_TRUE(held);
  ASSERT_EQ(InstallTheBatPlugin(fixture.state, fixture.setup_ini, fixture.product.path()), 0u);

  // Both entries are written all the same.
  const std::string checker = "TAVDLLPlugin." + library;
  EXPECT_NE(fixture.Checkers().find("Checker #1=" + checker), std::string::npos)
      << fixture.Checkers();
  EXPECT_NE(fixture.Plugins().find("Plugin #1=" + fixture.product.File("RxBatPlg.tbp")),
            std::string::npos)
      << fixture.Plugins();

  // The library in use is untouched; its new content waits beside it, for one move at the
  // restart, and the run needs one.
  EXPECT_EQ(ReadWholeFile(library), "old library");
  EXPECT_TRUE(fixture.state.m_bNeedReboot);
  ASSERT_EQ(fixture.state.m_restartLists.moves.size(), 1u);
  const RestartMove move = fixture.state.m_restartLists.moves[0];
  EXPECT_TRUE(SamePathText(move.destination, test::ShortPathOf(library)) ||
              SamePathText(move.destination, library))
      << move.destination;
  EXPECT_EQ(ReadWholeFile(move.source), "library");
  const std::string short_bat = test::ShortPathOf(fixture.bat.path()) + "\\";
  EXPECT_TRUE(SamePathText(move.source.substr(0, short_bat.size()), short_bat)) << move.source;
  EXPECT_TRUE(fixture.state.m_restartLists.deletions.empty());
  // The copy's own name was only a step on the way there.
  EXPECT_FALSE(test::PathExists(fixture.bat.File("RxBatEx.tmp")));

  // At the end of the run the move goes to Windows' own list.
  ASSERT_EQ(CommitRestartWork(fixture.state), 0u);
  test::PendingRenames pending;
  pending.Keep();  // the restart below does the work; this machine is the test's own
  const std::vector<std::string> sources = pending.SourcesAtOrBelow(fixture.bat.path());
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0], "\\??\\" + test::UpperCase(move.source));

  held.reset();  // The Bat! ends before Windows restarts
  RestartWindows();
  EXPECT_EQ(ReadWholeFile(library), "library");
  EXPECT_FALSE(test::PathExists(move.source));
  EXPECT_TRUE(pending.SourcesAtOrBelow(fixture.bat.path()).empty());
}

// A second installation while the first one's library still waits for the restart: the newest
// library replaces the waiting one, still in one move.
TEST(TheBatLibraryInUse, InstallingAgainBeforeTheRestartKeepsOneMoveOfTheNewestLibrary) {
  test::TheBatFixture fixture;
  ReadOsFacts(fixture.state);
  test::TheBatAt at(fixture.bat.path());
  ASSERT_TRUE(at.set());
  const std::string library = fixture.bat.File("RxBatEx.bav");
  ASSERT_TRUE(test::WriteWholeFile(library, "old library"));
  ScopedHandle held = HoldAsLoaded(library);
  ASSERT_TRUE(held);

  ASSERT_EQ(InstallTheBatPlugin(fixture.state, fixture.setup_ini, fixture.product.path()), 0u);
  ASSERT_TRUE(test::WriteWholeFile(fixture.product.File("RxBatEx.bav"), "newer library"));
  ASSERT_EQ(InstallTheBatPlugin(fixture.state, fixture.setup_ini, fixture.product.path()), 0u);

  ASSERT_EQ(fixture.state.m_restartLists.moves.size(), 1u);
  EXPECT_EQ(ReadWholeFile(fixture.state.m_restartLists.moves[0].source), "newer library");
  EXPECT_EQ(ReadWholeFile(library), "old library");
}

}  // namespace
}  // namespace vrq
