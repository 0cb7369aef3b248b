// File operations on the real file system and registry of a machine of its own: files held open
// by another process, replaced and deleted at the restart (which `wineboot -r` is), WININIT.INI
// for Windows 95/98/Me, shared-DLL counts, COM servers, versions and retries.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "engine/restart_marker.h"
#include "system/com_servers.h"
#include "system/disk_space.h"
#include "system/file_moves.h"
#include "system/file_retry.h"
#include "system/file_tree.h"
#include "system/file_version.h"
#include "system/handles.h"
#include "system/reboot_moves.h"
#include "system/registry_values.h"
#include "system/shared_dlls.h"
#include "system/system_information.h"
#include "system/text_files.h"
#include "tests/native/temp_folder.h"
#include "tests/win/process_runner.h"
#include "tests/win/wine_machine.h"

namespace vrq {
namespace {

using test::SystemFolder;
using test::RestartWindows;

using test::PathExists;
using test::ReadWholeFile;
using test::WriteWholeFile;

// The key whose PendingFileRenameOperations value Windows reads at boot for its restart-time moves
// and deletions.
constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";
// Under HKEY_CURRENT_USER; the test server's registration writes here, and ComServerTest deletes
// it before and after each test.
constexpr char kComKey[] = "Software\\vrqTestComServer";

// Falls back to the path unchanged when the call fails or the buffer is too small; the expected
// log and registry text is built with it.
std::string ShortPath(const std::string& path) {
  char buffer[MAX_PATH * 2];
  const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

// Lowers in place by the system's rules, for comparisons that must ignore case.
std::string Lower(std::string text) {
  CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

std::string WindowsFolder() {
  char folder[MAX_PATH] = "";
  GetWindowsDirectoryA(folder, sizeof folder);
  return folder;
}

// The raw REG_MULTI_SZ of Windows' restart-time operations; false when there is none.
bool ReadPendingValue(std::string* data) {
  // Asks once for the size and type, then reads that many bytes, so the embedded NULs of the
  // REG_MULTI_SZ stay in the string; an absent key or value gives false.
  RegKey key;
  DWORD size = 0, type = 0;
  if (key.Open(HKEY_LOCAL_MACHINE, kSessionManager) != 0 ||
      RegQueryValueExA(key.get(), kPendingValue, nullptr, &type, nullptr, &size) != 0)
    return false;
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  data->assign(size, '\0');
  return RegQueryValueExA(key.get(), kPendingValue, nullptr, nullptr,
                          reinterpret_cast<BYTE*>(&(*data)[0]), &size) == 0;
}

// Another process that holds files open, without sharing writes or deletion, until released.
class Holder {
 public:
  // The event names carry the process id and a counter, so each Holder has its own pair. It waits
  // up to 20 seconds for whichever comes first: the helper saying it holds the files, or the
  // helper ending, for example when it could not open one. Only the first counts as held.
  explicit Holder(const std::vector<std::string>& paths) {
    static int counter = 0;
    event_ = "vrqTestHold" + std::to_string(GetCurrentProcessId()) + "_" +
             std::to_string(counter++);
    ready_.reset(CreateEventA(nullptr, TRUE, FALSE, (event_ + ".held").c_str()));
    release_.reset(CreateEventA(nullptr, TRUE, FALSE, (event_ + ".release").c_str()));
    std::vector<std::string> arguments = {event_};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    process_.reset(test::StartProgram(test::ProgramFolder() + "\\hold_file.exe", arguments));
    HANDLE both[] = {ready_.get(), process_.get()};
    held_ = process_ && WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
  }
  // Releasing here means a failed assertion does not leave files held for later tests.
  ~Holder() { Release(); }
  bool held() const { return held_; }
  // Lets go and waits for the process to end.
  void Release() {
    // Clearing process_ makes a second call do nothing; the wait is bounded at 20 seconds.
    if (!process_) return;
    SetEvent(release_.get());
    WaitForSingleObject(process_.get(), 20000);
    process_.reset();
  }

 private:
  std::string event_;
  ScopedHandle ready_, release_, process_;
  bool held_ = false;
};

class FileOperationsTest : public ::testing::Test {
 protected:
  // state_ is built from log_, which works because log_ is declared, and so constructed, first.
  // The program folder lies in the test's own temporary folder, and its long name with spaces is
  // not in 8.3 form.
  FileOperationsTest() : state_(log_) {
    ReadOsFacts(state_);
    state_.m_strProgramFolder = scratch_.path() + "\\Program Files Ravix";
  }

  // Compares whole entry texts, not substrings.
  bool Logged(const std::string& text) const {
    for (const LogEntry& entry : log_.entries())
      if (entry.text == text) return true;
    return false;
  }

  std::string Prog(const std::string& name) const {
    return state_.m_strProgramFolder + "\\" + name;
  }

  test::TempFolder scratch_;
  SetupLog log_;
  SGW32P state_;
};

TEST_F(FileOperationsTest, LockedFilesAreReplacedAndDeletedAtTheRestart) {
  ASSERT_TRUE(state_.m_osFlags & kOsNt);
  ASSERT_EQ(CreateFolderPath(Prog("Setup")), 0u);
  const std::string target = Prog("vrqShield Library.dll");
  const std::string obsolete = Prog("obsolete module.dll");
  const std::string setup_ovr = Prog("Setup\\setup.ovr");
  const std::string marker = Prog("Setup\\reboot.txt");
  WriteWholeFile(target, "old");
  WriteWholeFile(obsolete, "obsolete");
  WriteWholeFile(setup_ovr, "new setup engine");
  const std::string new1 = scratch_.path() + "\\new1.bin", new2 = scratch_.path() + "\\new2.bin";
  WriteWholeFile(new1, "new 1");
  WriteWholeFile(new2, "new 2");
  // One helper holds all three files, so none of them can be replaced or deleted now.
  Holder holder({target, obsolete, setup_ovr});
  ASSERT_TRUE(holder.held());

  // With the target held, the move waits for the restart: the source leaves the scratch folder,
  // and its content waits in a .tmp file beside the target.
  ASSERT_EQ(filRenameOnReboot(state_, new1, target.c_str(), true, false, false), 0u);
  EXPECT_TRUE(state_.m_bNeedReboot);
  EXPECT_TRUE(Logged("Reboot set by filRenameOnReboot(" + new1 + "," + target + ")"));
  EXPECT_FALSE(PathExists(new1));
  EXPECT_EQ(ReadWholeFile(target), "old");
  // The same target again: the newest content waits in its place, in one move.
  ASSERT_EQ(filRenameOnReboot(state_, new2, target.c_str(), true, false, false), 0u);
  // The second call replaced the first entry instead of adding one, and deleted its temporary
  // file.
  ASSERT_EQ(state_.m_restartLists.moves.size(), 1u);
  const std::string temp = state_.m_restartLists.moves[0].source;
  EXPECT_EQ(ReadWholeFile(temp), "new 2");
  EXPECT_EQ(ListFolder(Prog("*.tmp")).size(), 1u);  // the superseded content is gone

  // Deleting the target is dropped at the commit: the move replaces it anyway.
  EXPECT_EQ(RemoveFile(state_, target, true, true, false), 0u);
  EXPECT_EQ(RemoveFile(state_, obsolete, true, true, false), 0u);
  EXPECT_EQ(RemoveFile(state_, setup_ovr, true, true, false), 0u);
  // The held file stays; its deletion exists only in the run's lists.
  EXPECT_TRUE(PathExists(obsolete));
  EXPECT_TRUE(IsPendingRename(state_, target, false));
  EXPECT_TRUE(IsPendingRename(state_, obsolete, false));
  // What is pending is the temporary file, not the caller's source.
  EXPECT_FALSE(IsPendingRename(state_, new1, false));

  // Nothing goes to Windows before the end of the run.
  std::string pending;
  EXPECT_FALSE(ReadPendingValue(&pending));
  // With true, the check looks at what Windows has recorded, which is nothing before the commit.
  EXPECT_FALSE(IsPendingRename(state_, obsolete, true));

  // The need for a restart makes the marker; its own deletion is one of the committed entries.
  LeaveRestartMarker(state_);
  EXPECT_TRUE(Logged("NeedReboot=true"));
  EXPECT_TRUE(PathExists(marker));
  ASSERT_EQ(CommitRestartWork(state_), 0u);

  // The folder part is in short form and the file name in long form.
  const std::string destination = ShortPath(state_.m_strProgramFolder) + "\\vrqShield Library.dll";
  EXPECT_TRUE(Logged("MoveFileEx(" + ShortPath(obsolete) + ", NULL)"));
  EXPECT_TRUE(Logged("MoveFileEx(" + temp + ", " + destination + ")"));
  ASSERT_TRUE(ReadPendingValue(&pending));
  // Deletions first, each with an empty destination; then the move, replacing ("!"); the list
  // ends with an empty string.
  const std::string expected = "\\??\\" + ShortPath(obsolete) + '\0' + '\0' + "\\??\\" +
                               ShortPath(marker) + '\0' + '\0' + "\\??\\" + temp + '\0' +
                               "!\\??\\" + destination + '\0' + '\0';
  EXPECT_EQ(pending, expected);
  EXPECT_TRUE(IsPendingRename(state_, obsolete, true));
  EXPECT_TRUE(IsPendingRename(state_, temp, true));
  // The removal of setup_ovr never reaches Windows: it is neither in the expected value nor
  // pending, and it survives the restart.
  EXPECT_FALSE(IsPendingRename(state_, setup_ovr, true));
  // Another program's entry, in the long form it had the path in, counts the same.
  const std::string others = Prog("Another program's data.dat");
  WriteWholeFile(others, "theirs");
  EXPECT_FALSE(IsPendingRename(state_, others, true));
  ASSERT_TRUE(MoveFileExA(others.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_TRUE(IsPendingRename(state_, others, true));

  holder.Release();
  // Runs the restart, where Windows carries out the committed entries.
  RestartWindows();
  EXPECT_EQ(ReadWholeFile(target), "new 2");
  EXPECT_FALSE(PathExists(temp));
  EXPECT_FALSE(PathExists(obsolete));
  EXPECT_FALSE(PathExists(marker));
  EXPECT_EQ(ReadWholeFile(setup_ovr), "new setup engine");
  // After the restart the value may remain, but with no path left in it.
  EXPECT_FALSE(ReadPendingValue(&pending) && pending.find("\\??\\") != std::string::npos)
      << pending;
}

// A file whose replacement waited for the restart, then was replaced at once in the same run
// (its holder let go): the restart must not bring the older content back.
TEST_F(FileOperationsTest, AReplacementDoneNowCancelsTheOneWaitingForTheRestart) {
  ASSERT_EQ(CreateFolderPath(state_.m_strProgramFolder), 0u);
  const std::string target = Prog("vrqGuard Library.dll");
  WriteWholeFile(target, "old");
  const std::string new1 = scratch_.path() + "\\new1.bin", new2 = scratch_.path() + "\\new2.bin";
  WriteWholeFile(new1, "new 1");
  WriteWholeFile(new2, "new 2");
  Holder holder({target});
  ASSERT_TRUE(holder.held());
  ASSERT_EQ(filRenameOnReboot(state_, new1, target.c_str(), true, false, false), 0u);
  ASSERT_EQ(state_.m_restartLists.moves.size(), 1u);
  const std::string waiting = state_.m_restartLists.moves[0].source;
  EXPECT_EQ(ReadWholeFile(waiting), "new 1");

  // Once the holder lets go, the same call replaces the file at once and cancels the waiting move:
  // its temporary file goes, and the list empties.
  holder.Release();
  ASSERT_EQ(filRenameOnReboot(state_, new2, target.c_str(), true, false, false), 0u);
  EXPECT_TRUE(Logged("Direct move of file: " + target));
  EXPECT_EQ(ReadWholeFile(target), "new 2");
  EXPECT_FALSE(IsPendingRename(state_, target, false));
  EXPECT_TRUE(state_.m_restartLists.moves.empty());
  EXPECT_FALSE(PathExists(waiting));
  EXPECT_TRUE(ListFolder(Prog("*.tmp")).empty()) << "nothing left beside it";

  ASSERT_EQ(CommitRestartWork(state_), 0u);
  std::string pending;
  // The lower-cased short file name, searched for in the lower-cased value so that case cannot
  // hide an entry.
  const std::string name = Lower(ShortPath(target).substr(ShortPath(target).rfind('\\') + 1));
  EXPECT_FALSE(ReadPendingValue(&pending) && Lower(pending).find(name) != std::string::npos)
      << pending;
  EXPECT_FALSE(IsPendingRename(state_, target, true));
  RestartWindows();
  EXPECT_EQ(ReadWholeFile(target), "new 2");
}

TEST_F(FileOperationsTest, NothingToDoLeavesNoMarker) {
  ASSERT_EQ(CreateFolderPath(Prog("Setup")), 0u);
  // Nothing was scheduled, so no marker is written, and the log says so.
  LeaveRestartMarker(state_);
  EXPECT_TRUE(Logged("NeedReboot=false"));
  EXPECT_FALSE(PathExists(Prog("Setup\\reboot.txt")));
  EXPECT_EQ(CommitRestartWork(state_), 0u);
  EXPECT_FALSE(state_.m_bNeedReboot);
  std::string pending;
  EXPECT_FALSE(ReadPendingValue(&pending));
}

TEST_F(FileOperationsTest, MovesWithoutRestartTimeWorkAreDoneOrRefusedNow) {
  const std::string target = Prog("sub\\a.dll");
  const std::string source = scratch_.path() + "\\a.new";
  WriteWholeFile(source, "new");
  // The destination's folder does not exist yet; the direct move makes it.
  ASSERT_EQ(filRenameOnReboot(state_, source, target.c_str(), false, false, false), 0u);
  EXPECT_EQ(ReadWholeFile(target), "new");
  EXPECT_TRUE(Logged("Direct move of file: " + target));

  WriteWholeFile(source, "newer");
  Holder holder({target});
  ASSERT_TRUE(holder.held());
  // The destination in use refuses its replacement (Windows says so as a sharing violation or
  // as access denied); the new content stays where the caller had it.
  const uint32_t in_use = filRenameOnReboot(state_, source, target.c_str(), false, false, false);
  EXPECT_TRUE(in_use == ERROR_SHARING_VIOLATION || in_use == ERROR_ACCESS_DENIED) << in_use;
  EXPECT_EQ(ReadWholeFile(source), "newer");
  EXPECT_EQ(ReadWholeFile(target), "new");
  // A missing source gives 2 and no restart-time work, even when such work is allowed.
  EXPECT_EQ(filRenameOnReboot(state_, scratch_.path() + "\\missing", target.c_str(), true, false,
                              false),
            2u);
  EXPECT_FALSE(state_.m_bNeedReboot);
  EXPECT_TRUE(state_.m_restartLists.empty());

  // A folder that cannot be made is the result, and no restart is asked for.
  WriteWholeFile(Prog("file"), "x");
  // A file where a folder is needed blocks the path, and the call gives 3 without moving the
  // source.
  EXPECT_EQ(filRenameOnReboot(state_, source, Prog("file\\b.dll").c_str(), true, false, false),
            3u);
  EXPECT_EQ(ReadWholeFile(source), "newer");
  EXPECT_FALSE(state_.m_bNeedReboot);
}

TEST_F(FileOperationsTest, Windows9xListsMovesThenDeletionsInWininit) {
  OsVersion win98;
  win98.platform = 1;
  win98.major = 4;
  win98.minor = 10;
  win98.build = 0x040A0000 | 2222;
  // The override is lifted at once; state_ keeps the flags read under it.
  OverrideOsVersionForTesting(&win98);
  ReadOsFacts(state_);
  OverrideOsVersionForTesting(nullptr);
  ASSERT_TRUE(state_.m_osFlags & kOsWin9x);
  ASSERT_FALSE(state_.m_osFlags & kOsNt);

  const std::string wininit = WindowsFolder() + "\\WININIT.INI";
  // An existing [Boot] section shows how the rest of the file is rewritten.
  WriteWholeFile(wininit, "[Boot]\r\nShell=Explorer.exe\r\n");
  WriteWholeFile(Prog("One.dll"), "old one");
  // The third destination is in a folder that does not exist yet.
  const std::string destinations[] = {Prog("One.dll"), Prog("Two.dll"), Prog("New Sub\\Three.dll")};
  for (int i = 0; i < 3; ++i) {
    const std::string source = scratch_.path() + "\\source" + std::to_string(i);
    WriteWholeFile(source, "content " + std::to_string(i));
    ASSERT_EQ(filRenameOnReboot(state_, source, destinations[i].c_str(), true, true, false), 0u);
  }
  const std::string obsolete = Prog("Obsolete File.dll");
  WriteWholeFile(obsolete, "obsolete");
  // The obsolete file stays until the restart, and the run now needs one.
  ASSERT_EQ(RemoveFile(state_, obsolete, false, true, true), 0u);
  EXPECT_TRUE(PathExists(obsolete));
  EXPECT_TRUE(state_.m_bNeedReboot);

  // On this platform the commit writes WININIT.INI instead of the registry value.
  ASSERT_EQ(CommitRebootMoves(state_, {}), 0u);
  ASSERT_EQ(state_.m_restartLists.moves.size(), 3u);
  // Each insertion lower-cases the file, then puts its line at the top of the section: all but
  // the line inserted last (the first scheduled) are lower case.
  std::vector<std::string> lines;
  for (const RestartMove& move : state_.m_restartLists.moves)
    lines.push_back(move.destination + "=" + move.source + "\r\n");
  // A deletion is written with nul as its destination and the short path as its source.
  lines.push_back("nul=" + ShortPath(obsolete) + "\r\n");
  // Because each line goes to the top, the lines went in from the deletion up to the first move.
  // The existing section comes back lower-cased, with an empty line before [rename].
  std::string expected = "[boot]\r\nshell=explorer.exe\r\n\r\n[rename]\r\n" + lines[0];
  for (size_t i = 1; i < lines.size(); ++i) expected += Lower(lines[i]);
  EXPECT_EQ(ReadWholeFile(wininit), expected);
  EXPECT_TRUE(Logged(lines[3].substr(0, lines[3].size() - 2)));
  for (int i = 0; i < 3; ++i) {
    const RestartMove& move = state_.m_restartLists.moves[i];
    // Each destination is the short form of its folder plus the long file name, including the
    // folder the move itself created.
    EXPECT_EQ(move.destination, ShortPath(destinations[i].substr(0, destinations[i].rfind('\\'))) +
                                    destinations[i].substr(destinations[i].rfind('\\')));
    EXPECT_TRUE(IsPendingRename(state_, move.source, true));
  }
  EXPECT_TRUE(IsPendingRename(state_, obsolete, true));
  // A move's destination does not count as pending; its source and the deleted files do.
  EXPECT_FALSE(IsPendingRename(state_, destinations[1], true));
  std::string pending;
  // Nothing goes to the registry on this path.
  EXPECT_FALSE(ReadPendingValue(&pending));

  // Wine's restart reads WININIT.INI as Windows 95 did.
  RestartWindows();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadWholeFile(destinations[i]), "content " + std::to_string(i));
  EXPECT_FALSE(PathExists(obsolete));
  // Removed so that no later test starts with it.
  DeleteFileA(wininit.c_str());
}

TEST_F(FileOperationsTest, FileCountedTwiceStaysAndLosesOneCount) {
  const std::string library = Prog("shared library.dll");
  ASSERT_EQ(CreateFolderPath(state_.m_strProgramFolder), 0u);
  WriteWholeFile(library, "shared");
  // Two increments store REG_DWORD 2 under the library's full path.
  ASSERT_EQ(IncrementSharedCount(log_, library), 0u);
  ASSERT_EQ(IncrementSharedCount(log_, library), 0u);
  RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kSharedDllsKey), 0);
  DWORD count = 0, size = sizeof count, type = 0;
  ASSERT_EQ(RegQueryValueExA(key.get(), library.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(&count), &size),
            0);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(count, 2u);

  // As an uninstallation does: one count less, then the removal, which leaves a counted file.
  ASSERT_EQ(DecrementSharedCount(log_, library), 0u);
  EXPECT_EQ(RemoveFile(state_, library, true, true, false), 0u);
  EXPECT_EQ(ReadWholeFile(library), "shared");
  EXPECT_EQ(GetSharedCount(library), 1u);
  EXPECT_TRUE(Logged("Ignoring remove shared file:" + library));
  EXPECT_FALSE(state_.m_bNeedReboot);

  // The last count removes the value instead of storing 0.
  ASSERT_EQ(DecrementSharedCount(log_, library), 0u);
  EXPECT_EQ(RegQueryValueExA(key.get(), library.c_str(), nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DecrementSharedCount(log_, library), 0u);  // none left: nothing to do
  // With no count left, the file goes at once.
  EXPECT_EQ(RemoveFile(state_, library, true, true, false), 0u);
  EXPECT_FALSE(PathExists(library));
  EXPECT_TRUE(Logged("Direct delete of file: " + library));
}

class ComServerTest : public FileOperationsTest {
 protected:
  void SetUp() override {
    // Each test gets its own copy of the server DLL in the program folder, and no registration
    // left from an earlier test.
    server_ = Prog("vrq test server.dll");
    ASSERT_EQ(CreateFolderPath(state_.m_strProgramFolder), 0u);
    ASSERT_TRUE(CopyFileA((test::ProgramFolder() + "\\test_com_server.dll").c_str(),
                          server_.c_str(), FALSE));
    RegDeleteKeyA(HKEY_CURRENT_USER, kComKey);
  }
  void TearDown() override {
    // Clears any forced result so later tests see the server succeed.
    SetEnvironmentVariableA("VRQ_TEST_COM_RESULT", nullptr);
    RegDeleteKeyA(HKEY_CURRENT_USER, kComKey);
  }

  // What the server's DllRegisterServer recorded; empty when it did not run.
  std::string RegisteredServer() const {
    RegKey key;
    std::string server;
    if (key.Open(HKEY_CURRENT_USER, kComKey) == 0) key.ReadString("Server", &server);
    return server;
  }
  // Gives 0 when the key or value is missing, as well as when 0 was written.
  DWORD Recorded(const char* name) const {
    RegKey key;
    DWORD value = 0;
    if (key.Open(HKEY_CURRENT_USER, kComKey) == 0) key.ReadDword(name, &value);
    return value;
  }

  std::string server_;
};

TEST_F(ComServerTest, RegistersAndUnregistersInThisProcess) {
  EXPECT_EQ(RegisterComServer(state_, server_, "", false), 0u);
  EXPECT_EQ(Lower(RegisteredServer()), Lower(server_));
  EXPECT_EQ(Recorded("OleByCaller"), 1u);
  EXPECT_TRUE(Logged("DllRegisterServer success"));
  // The library was let go: it can be deleted.
  EXPECT_EQ(UnregisterComServer(state_, server_, false), 0u);
  EXPECT_TRUE(Logged("DllUnregisterServer success"));
  EXPECT_EQ(RegisteredServer(), "");
  EXPECT_TRUE(DeleteFileA(server_.c_str()));
}

TEST_F(ComServerTest, FailuresAreLoggedAndTheStepGoesOn) {
  // The test server returns this code; register and unregister still give 0, with the failure only
  // in the log.
  SetEnvironmentVariableA("VRQ_TEST_COM_RESULT", "80040201");
  EXPECT_EQ(RegisterComServer(state_, server_, "", false), 0u);
  EXPECT_TRUE(Logged("Error calling DllRegisterServer: " + server_ + ", error code: 0x80040201"));
  EXPECT_EQ(UnregisterComServer(state_, server_, false), 0u);
  EXPECT_TRUE(Logged("Error calling DllUnregisterServer"));
  SetEnvironmentVariableA("VRQ_TEST_COM_RESULT", nullptr);

  const std::string missing = Prog("missing.dll");
  EXPECT_EQ(RegisterComServer(state_, missing, "", false), 0u);
  // A library that cannot be loaded is logged with the Windows code for a module not found.
  EXPECT_TRUE(Logged("Error calling DllRegisterServer: " + missing + ", error code: 0x0000007E"));
}

TEST_F(ComServerTest, SharedServerIsUnregisteredOnlyWhenForced) {
  ASSERT_EQ(RegisterComServer(state_, server_, "", false), 0u);
  ASSERT_EQ(IncrementSharedCount(log_, server_), 0u);
  ASSERT_EQ(IncrementSharedCount(log_, server_), 0u);
  // A count of two keeps the registration unless forced, as the next call is.
  EXPECT_EQ(UnregisterComServer(state_, server_, false), 0u);
  EXPECT_EQ(Lower(RegisteredServer()), Lower(server_));
  EXPECT_EQ(UnregisterComServer(state_, server_, true), 0u);
  EXPECT_EQ(RegisteredServer(), "");
  // Takes both counts back, so the shared-DLL value is removed.
  DecrementSharedCount(log_, server_);
  DecrementSharedCount(log_, server_);
}

TEST_F(ComServerTest, DeferredToTheNextLogonThroughRunOnce) {
  const std::string helper = Prog("vrqRegSvr.exe");
  ASSERT_TRUE(CopyFileA((test::ProgramFolder() + "\\regsvr_stand_in.exe").c_str(), helper.c_str(),
                        FALSE));
  EXPECT_EQ(RegisterComServer(state_, server_, "vrqtest server.dll", true), 0u);
  EXPECT_EQ(RegisteredServer(), "");  // not now
  RegKey run_once;
  ASSERT_EQ(run_once.Open(HKEY_LOCAL_MACHINE, kRunOnceKey), 0);
  std::string entry;
  ASSERT_EQ(run_once.ReadString("vrqtest server.dll", &entry), 0);
  // The short helper path followed by the long server path in quotes.
  EXPECT_EQ(entry, ShortPath(helper) + " \"" + server_ + "\"");
  // An entry of that name stays as it is.
  EXPECT_EQ(RegisterComServer(state_, Prog("other.dll"), "vrqtest server.dll", true), 0u);
  ASSERT_EQ(run_once.ReadString("vrqtest server.dll", &entry), 0);
  EXPECT_EQ(entry, ShortPath(helper) + " \"" + server_ + "\"");

  RestartWindows();
  EXPECT_EQ(Lower(RegisteredServer()), Lower(server_));
  EXPECT_NE(run_once.ReadString("vrqtest server.dll", &entry), 0);
}

TEST_F(ComServerTest, VersionsFromTheVersionResource) {
  uint32_t most = 0, least = 0;
  ASSERT_EQ(GetFileVersion(server_, false, &most, &least), 0u);
  // Each 32-bit number holds two 16-bit parts, high part first: 0x00010002 and 0x00030004 read as
  // 1.2 and 3.4.
  EXPECT_EQ(most, 0x00010002u);
  EXPECT_EQ(least, 0x00030004u);
  ASSERT_EQ(GetFileVersion(server_, true, &most, &least), 0u);
  EXPECT_EQ(most, 0x00050006u);
  EXPECT_EQ(least, 0x0007FFFFu);

  WriteWholeFile(Prog("plain.txt"), "no resources here");
  // A file without a version resource gives a nonzero code; a missing file gives 2.
  EXPECT_NE(GetFileVersion(Prog("plain.txt"), false, &most, &least), 0u);
  EXPECT_EQ(GetFileVersion(Prog("missing.dll"), false, &most, &least), 2u);
}

// The retries' pause: lets the holder go after the given attempt.
Holder* g_holder = nullptr;
// These are plain globals because the pause hook is a bare function. g_last_pause keeps the last
// attempt number passed, and a g_release_after of 0 never matches.
int g_release_after = 0;
int g_last_pause = 0;
void ReleaseAfter(int attempt) {
  g_last_pause = attempt;
  if (attempt == g_release_after && g_holder) g_holder->Release();
}

TEST_F(FileOperationsTest, CopiesAndDeletionsWaitForAFileHeldForAMoment) {
  ASSERT_EQ(CreateFolderPath(state_.m_strProgramFolder), 0u);
  const std::string source = Prog("source.bin"), destination = Prog("destination.bin");
  WriteWholeFile(source, "the new content");
  WriteWholeFile(destination, "old");
  OverrideRetryPauseForTesting(ReleaseAfter);
  {
    Holder holder({destination});
    ASSERT_TRUE(holder.held());
    g_holder = &holder;
    g_release_after = 3;
    // The holder is released at the third pause, so the copy succeeds at the next attempt.
    EXPECT_TRUE(CopyFileRetry(state_, source, destination));
    EXPECT_EQ(g_last_pause, 3);
    EXPECT_EQ(ReadWholeFile(destination), "the new content");
  }
  {
    Holder holder({destination});
    ASSERT_TRUE(holder.held());
    g_holder = &holder;
    g_release_after = 0;  // never
    EXPECT_FALSE(DeleteFileRetry(state_, destination));
    // With no release every attempt fails, and the last pause is kFileAttempts - 1: one pause
    // between attempts and none after the last.
    EXPECT_EQ(g_last_pause, kFileAttempts - 1);
    EXPECT_EQ(ReadWholeFile(destination), "the new content");
    g_release_after = 2;
    EXPECT_TRUE(DeleteFileRetry(state_, destination));
    EXPECT_FALSE(PathExists(destination));
  }
  // Reset so that later tests use the real pause and no stale holder.
  g_holder = nullptr;
  OverrideRetryPauseForTesting(nullptr);
}

TEST_F(FileOperationsTest, DeleteTreeKeepsWhatCannotGoAndSaysSo) {
  const std::string root = Prog("tree");
  ASSERT_EQ(CreateFolderPath(root + "\\a\\b"), 0u);
  WriteWholeFile(root + "\\one.txt", "1");
  WriteWholeFile(root + "\\a\\two.txt", "2");
  WriteWholeFile(root + "\\a\\b\\held.txt", "3");
  Holder holder({root + "\\a\\b\\held.txt"});
  ASSERT_TRUE(holder.held());

  // The held file's error (32) is the first of its folder's, but the folders that stay are the
  // last word.
  EXPECT_EQ(DeleteTree(state_, root, "*", true, false), static_cast<uint32_t>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(PathExists(root + "\\one.txt"));
  EXPECT_FALSE(PathExists(root + "\\a\\two.txt"));
  EXPECT_TRUE(PathExists(root + "\\a\\b\\held.txt"));
  EXPECT_FALSE(state_.m_bNeedReboot);

  // With restart-time work the held file, and the folders that only it keeps, go at the restart.
  EXPECT_NE(DeleteTree(state_, root, "*", true, true), 0u);  // the folder is still there
  EXPECT_TRUE(state_.m_bNeedReboot);
  EXPECT_TRUE(IsPendingRename(state_, root + "\\a\\b\\held.txt", false));
  EXPECT_TRUE(IsPendingRename(state_, root, false));
}

TEST_F(FileOperationsTest, RemoveTmpFilesLeavesOtherFilesAndPendingSources) {
  const std::string folder = Prog("work");
  ASSERT_EQ(CreateFolderPath(folder + "\\sub"), 0u);
  // Expected: names ending in .tmp or .tmp1 go, including in the subfolder; an upper-case .TMP, a
  // bare "tmp", a .tmp in the middle and the pending file stay.
  const struct {
    const char* name;
    bool removed;
  } files[] = {
      {"a.tmp", true},         {"b.tmp1", true},  {"c.TMP", false},
      {"d.txt", false},        {"tmp", false},    {"e.tmp.txt", false},
      {"sub\\f.tmp", true},    {"pending.tmp", false},
  };
  for (const auto& f : files) WriteWholeFile(folder + "\\" + f.name, "x");
  // A file Windows is still to delete at its restart is its business now.
  ASSERT_EQ(RemoveFile(state_, folder + "\\pending.tmp", false, true, true), 0u);
  // The commit puts the file's deletion in Windows' list.
  ASSERT_EQ(CommitRebootMoves(state_, {}), 0u);
  ASSERT_TRUE(IsPendingRename(state_, folder + "\\pending.tmp", true));

  RemoveTmpFiles(state_, folder, true);
  for (const auto& f : files) EXPECT_EQ(PathExists(folder + "\\" + f.name), !f.removed) << f.name;
}

TEST_F(FileOperationsTest, SystemIniDeviceLines) {
  const std::string ini = scratch_.path() + "\\SYSTEM.INI";
  const std::string drivers = Prog("Driver Files");
  ASSERT_EQ(CreateFolderPath(drivers), 0u);
  WriteWholeFile(drivers + "\\vrqVxd.vxd", "driver");
  // The old line names the same file in another folder and in upper case, and the file ends with
  // an end-of-file byte (0x1A).
  WriteWholeFile(ini, "[386Enh]\r\ndevice=C:\\OLD\\VRQVXD.VXD\r\ndevice=*vmm\r\n\x1a");

  ASSERT_EQ(SetSystemIniDevice(state_, ini, drivers, "vrqVxd.vxd"), 0u);
  // The old line is dropped, the new one is added at the end with the driver's short path, and the
  // end-of-file byte is gone.
  EXPECT_EQ(ReadWholeFile(ini), "[386Enh]\r\ndevice=*vmm\r\ndevice=" +
                                    ShortPath(drivers + "\\vrqVxd.vxd") + "\r\n");
  // A driver that is not there: its lines go, none is added.
  EXPECT_EQ(SetSystemIniDevice(state_, ini, drivers, "gone.vxd"), 2u);
  // The same holds for a driver folder that does not exist.
  EXPECT_EQ(SetSystemIniDevice(state_, ini, Prog("nowhere"), "vrqVxd.vxd"), 2u);
  EXPECT_EQ(ReadWholeFile(ini), "[386Enh]\r\ndevice=*vmm\r\n");
  // A missing INI file gives 2 as well.
  EXPECT_EQ(RemoveLinesContaining(scratch_.path() + "\\missing.ini", "x"), 2u);
}

TEST_F(FileOperationsTest, FreeDiskSpace) {
  // A folder that does not exist still gives the free space of its drive.
  const uint64_t free_space = GetFreeDiskSpace(state_, scratch_.path() + "\\no\\such\\folder");
  EXPECT_GT(free_space, 0u);
  EXPECT_NE(free_space, kUnknownFreeSpace);
  // A drive that cannot be asked, by either query.
  EXPECT_EQ(GetFreeDiskSpace(state_, "Q:\\Program Files"), kUnknownFreeSpace);
  EXPECT_EQ(GetFreeDiskSpaceWith(state_, "Q:\\Program Files", nullptr), kUnknownFreeSpace);
  // Each of the two queries logs its own failure, naming the drive root "Q:\".
  bool ex_logged = false, plain_logged = false;
  for (const LogEntry& entry : log_.entries()) {
    // rfind from position 0 checks only whether the text starts with the prefix.
    ex_logged |= entry.text.rfind("Error GetDiskFreeSpaceEx(Q:\\):0x", 0) == 0;
    plain_logged |= entry.text.rfind("Error GetDiskFreeSpace(Q:\\):0x", 0) == 0;
  }
  EXPECT_TRUE(ex_logged);
  EXPECT_TRUE(plain_logged);
}

}  // namespace
}  // namespace vrq
