// The shell folders read from the registry, shortcuts made there and read back through the
// shell's own link object, program groups removed, and Internet shortcut files. The folders'
// registry values are pointed at scratch folders, distinct for all users and the current user,
// and put back afterwards.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "config/os_flags.h"
#include "config/setup_log.h"
#include "engine/run_state.h"
#include "system/com_objects_win.h"
#include "system/handles.h"
#include "system/internet_shortcut.h"
#include "system/shell_folders.h"
#include "system/shell_links.h"
#include "tests/native/temp_folder.h"
#include "tests/win/registry_snapshot.h"

namespace vrq {
namespace {

// kXp sets the NT family flag with the XP-or-later flag. With it, every case below that asks for
// all users gets the scratch "all" folders.
constexpr uint32_t kXp = kOsNt | kOsWinXpOrLater;
// kWin98 sets the 9x family flag with the 98 flag. With it, the cases expect the current user's
// folders even when all users are asked for.
constexpr uint32_t kWin98 = kOsWin9x | kOsWin98;

// An entry matches only if its level, category and whole text are all equal. A message that merely
// contains the text does not count, so callers must pass the full message.
bool Logged(const SetupLog& log, int level, int category, const std::string& text) {
  for (const LogEntry& entry : log.entries())
    if (entry.level == level && entry.category == category && entry.text == text) return true;
  return false;
}

bool IsFile(const std::string& path) {
  // A missing path gives INVALID_FILE_ATTRIBUTES and so false. A folder at the path is also false,
  // which tells a shortcut file apart from a group folder.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path) {
  // Same test as IsFile with the directory bit required: false for a missing path and false for a
  // plain file.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What the shell reads from a shortcut file.
struct ShortcutFields {
  // ReadShortcut fills each field from the matching IShellLinkA getter.
  std::string target, arguments, working_folder, icon, description;
  // Starts at -1 so that a read which never sets it cannot pass the check for index 0.
  int icon_index = -1;
};

// Loads the file into a new shell link object through its IPersistFile interface, then copies each
// field out. Returns false at the first failing COM call, leaving the later fields unset.
bool ReadShortcut(const std::string& path, ShortcutFields* fields) {
  // Declared before link and file, so it is destroyed after both COM objects have been released.
  ScopedComInit com;
  ComObject<IShellLinkA> link;
  ComObject<IPersistFile> file;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              link.out_void())) ||
      FAILED(link->QueryInterface(IID_IPersistFile, file.out_void())))
    return false;
  wchar_t wide[MAX_PATH];
  // IPersistFile::Load takes a wide path, so the ANSI path is converted with the system code page
  // into a MAX_PATH buffer.
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
  if (FAILED(file->Load(wide, STGM_READ))) return false;
  // One buffer serves every getter. Each result is copied into a std::string before the next call
  // overwrites it.
  char text[MAX_PATH];
  // SLGP_RAWPATH returns the path as stored, without expanding environment strings, so it can be
  // compared directly with the program path the test passed in.
  if (FAILED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) return false;
  fields->target = text;
  if (FAILED(link->GetArguments(text, MAX_PATH))) return false;
  fields->arguments = text;
  if (FAILED(link->GetWorkingDirectory(text, MAX_PATH))) return false;
  fields->working_folder = text;
  if (FAILED(link->GetIconLocation(text, MAX_PATH, &fields->icon_index))) return false;
  fields->icon = text;
  if (FAILED(link->GetDescription(text, MAX_PATH))) return false;
  fields->description = text;
  return true;
}

// The six shell folder values, each pointed at a scratch folder of its own, and a program for
// the shortcuts to start. The shell keeps "Shell Folders" as a copy of "User Shell Folders" and
// writes it again when it looks a folder up (saving a link does): both name the scratch folders.
class ShellFolders : public ::testing::Test {
 protected:
  // One registry value to redirect. local_machine picks HKEY_LOCAL_MACHINE for the "Common" (all
  // users) values and HKEY_CURRENT_USER for the user's own.
  struct Value {
    bool local_machine;
    const char* name;
    const char* folder;  // under the scratch folder
  };
  static constexpr Value kValues[] = {
      {true, "Common Desktop", "all\\Desktop"},
      {true, "Common Programs", "all\\Start Menu\\Programs"},
      {true, "Common Start Menu", "all\\Start Menu"},
      {false, "Desktop", "user\\Desktop"},
      {false, "Programs", "user\\Start Menu\\Programs"},
      {false, "Start Menu", "user\\Start Menu"},
  };

  void SetUp() override {
    // CreateDirectoryA makes one level only, so the parents of the nested values are made first.
    // They must not exist yet, because the assertion needs the call to succeed.
    for (const char* parent : {"all", "user", "all\\Start Menu", "user\\Start Menu"})
      ASSERT_TRUE(CreateDirectoryA(Folder(parent).c_str(), nullptr));
    for (const Value& value : kValues) {
      const HKEY root = value.local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
      // Both the "Shell Folders" key and the "User Shell Folders" key get the same value. Each is
      // saved into saved_ before it is overwritten.
      for (const std::string& key : {std::string(kShellFoldersKey), UserShellFoldersKey()}) {
        saved_.Save(root, key, value.name);
        ASSERT_TRUE(test::WriteRegText(root, key, value.name, Folder(value.folder)));
      }
      // The "Start Menu" values name folders already made by the parent loop, so CreateDirectoryA
      // fails for them and the IsFolder check is what passes.
      ASSERT_TRUE(CreateDirectoryA(Folder(value.folder).c_str(), nullptr) ||
                  IsFolder(Folder(value.folder)));
    }
    ASSERT_TRUE(CreateDirectoryA(ProgramFolder().c_str(), nullptr));
    // Two bytes are enough: the shortcuts only need an existing file at the target path.
    ASSERT_TRUE(test::WriteWholeFile(ProgramFolder() + "\\prog.exe", "MZ"));
  }

  std::string Folder(const std::string& relative) const {
    return relative.empty() ? scratch_.path() : scratch_.path() + "\\" + relative;
  }
  std::string ProgramFolder() const { return Folder("Program"); }
  // Inserts "User " before the last "Shell Folders": "A\\Shell Folders" becomes "A\\User Shell
  // Folders". The replace length is 0, so nothing is removed. kShellFoldersKey must contain that
  // text, or rfind returns npos and replace throws.
  static std::string UserShellFoldersKey() {
    std::string key = kShellFoldersKey;
    return key.replace(key.rfind("Shell Folders"), 0, "User ");
  }

  // Members are destroyed in reverse order, so saved_ is torn down before scratch_.
  test::TempFolder scratch_;
  test::RegistrySnapshot saved_;
  SetupLog log_;
};

// Out-of-class definition of the static constexpr array. Before C++17 it is needed because the
// range-for loops bind references to its elements (odr-use).
constexpr ShellFolders::Value ShellFolders::kValues[];

TEST_F(ShellFolders, AllUsersOnTheNtFamilyAndTheCurrentUsersOnWindows9x) {
  const struct {
    const char* description;
    uint32_t os_flags;
    bool all_users;
    ShellFolder folder;
    const char* expected;
  } cases[] = {
      {"NT, all users' desktop", kXp, true, ShellFolder::kDesktop, "all\\Desktop"},
      {"NT, user's desktop", kXp, false, ShellFolder::kDesktop, "user\\Desktop"},
      {"NT, all users' programs", kXp, true, ShellFolder::kPrograms, "all\\Start Menu\\Programs"},
      {"NT, user's programs", kXp, false, ShellFolder::kPrograms, "user\\Start Menu\\Programs"},
      {"NT, all users' Start menu", kXp, true, ShellFolder::kStartMenu, "all\\Start Menu"},
      {"NT, user's Start menu", kXp, false, ShellFolder::kStartMenu, "user\\Start Menu"},
      {"98, all users' desktop", kWin98, true, ShellFolder::kDesktop, "user\\Desktop"},
      {"98, all users' programs", kWin98, true, ShellFolder::kPrograms,
       "user\\Start Menu\\Programs"},
      {"98, all users' Start menu", kWin98, true, ShellFolder::kStartMenu, "user\\Start Menu"},
      {"98, user's desktop", kWin98, false, ShellFolder::kDesktop, "user\\Desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    std::string path;
    // Each lookup must return 0 and give the scratch folder. In the 98 rows, the all-users request
    // still yields the "user" folder.
    EXPECT_EQ(GetShellFolder(c.os_flags, c.folder, c.all_users, &path), 0u);
    EXPECT_EQ(path, Folder(c.expected));
  }
  std::string desktop, programs, start_menu;
  // The wrappers follow the same rule. The results show GetStartMenuFolder's first bool picks all
  // users and its second picks Programs over the Start menu itself.
  EXPECT_EQ(GetDesktopFolder(kWin98, &desktop, true), 0u);
  EXPECT_EQ(desktop, Folder("user\\Desktop"));
  EXPECT_EQ(GetStartMenuFolder(kXp, &programs, true, true), 0u);
  EXPECT_EQ(programs, Folder("all\\Start Menu\\Programs"));
  EXPECT_EQ(GetStartMenuFolder(kXp, &start_menu, false, false), 0u);
  EXPECT_EQ(start_menu, Folder("user\\Start Menu"));
  EXPECT_TRUE(log_.entries().empty());
}

TEST_F(ShellFolders, ValuesThatNameNoFolderAreErrors) {
  // MAX_PATH - 1 characters plus the terminator fill a MAX_PATH buffer exactly, so this is the
  // longest value accepted. One character more gives ERROR_MORE_DATA.
  const std::string longest(MAX_PATH - 1, 'x');
  ASSERT_TRUE(test::WriteRegText(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop", longest));
  // The sentinel shows that each failing lookup below leaves the output string as it was.
  std::string path = "untouched";
  EXPECT_EQ(GetDesktopFolder(kXp, &path, false), 0u);
  EXPECT_EQ(path, longest);

  ASSERT_TRUE(test::WriteRegText(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop", longest + "x"));
  path = "untouched";
  EXPECT_EQ(GetDesktopFolder(kXp, &path, false), static_cast<uint32_t>(ERROR_MORE_DATA));
  EXPECT_EQ(path, "untouched");

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kShellFoldersKey, 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const DWORD number = 0x3A43;  // "C:" and two zero bytes: no folder, though it reads as text
  EXPECT_EQ(RegSetValueExA(key, "Desktop", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                           sizeof number),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // A REG_DWORD value is refused as ERROR_INVALID_DATA whatever its bytes hold. Only text values
  // name a folder.
  EXPECT_EQ(GetDesktopFolder(kXp, &path, false), static_cast<uint32_t>(ERROR_INVALID_DATA));
  EXPECT_EQ(path, "untouched");

  test::DeleteRegText(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop");
  // A value that is absent gives ERROR_FILE_NOT_FOUND; no other key is consulted.
  EXPECT_EQ(GetDesktopFolder(kXp, &path, false), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(path, "untouched");
}

TEST_F(ShellFolders, ShortcutsInEveryFolderReadBackThroughTheShell) {
  const struct {
    const char* description;
    bool start_menu;
    bool all_users;
    bool programs;
    const char* group;
    const char* description_text;  // null: none given
    const char* expected_file;
  } cases[] = {
      {"all users' desktop", false, true, false, "", "Scans your computer",
       "all\\Desktop\\Scan.lnk"},
      {"user's desktop", false, false, false, "", nullptr, "user\\Desktop\\Scan.lnk"},
      {"all users' programs, new group", true, true, true, "Ravix", "Scans",
       "all\\Start Menu\\Programs\\Ravix\\Scan.lnk"},
      {"user's programs, new nested group", true, false, true, "Vortiq\\Ravix", "Scans",
       "user\\Start Menu\\Programs\\Vortiq\\Ravix\\Scan.lnk"},
      {"user's Start menu itself", true, false, false, "", "Scans", "user\\Start Menu\\Scan.lnk"},
  };
  const std::string program = ProgramFolder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    SetupLog log;
    // start_menu chooses the Start menu call. In it, programs puts the group under Programs rather
    // than the Start menu itself. An empty group puts the shortcut straight in the folder, and
    // "Vortiq\\Ravix" creates both levels.
    const uint32_t rc =
        c.start_menu
            ? CreateStartMenuShortcut(log, kXp, c.group, program, "prog.exe", "/scan C:", program,
                                      "Scan.lnk", program + "\\prog.exe", c.description_text,
                                      c.all_users, c.programs)
            : CreateDesktopShortcut(log, kXp, program, "prog.exe", "/scan C:", program, "Scan.lnk",
                                    program + "\\prog.exe", c.description_text, c.all_users);
    EXPECT_EQ(rc, 0u);
    const std::string file = Folder(c.expected_file);
    ShortcutFields fields;
    ASSERT_TRUE(ReadShortcut(file, &fields)) << file;
    EXPECT_EQ(fields.target, program + "\\prog.exe");
    EXPECT_EQ(fields.arguments, "/scan C:");
    EXPECT_EQ(fields.working_folder, program);
    EXPECT_EQ(fields.icon, program + "\\prog.exe");
    EXPECT_EQ(fields.icon_index, 0);
    // A null description reads back as an empty string.
    EXPECT_EQ(fields.description, c.description_text ? c.description_text : "");
    // The expected file with its last component removed is the folder that the success log entry
    // names.
    const std::string folder = file.substr(0, file.rfind('\\'));
    EXPECT_TRUE(Logged(log, lvl::vrb, cat::file, "Shortcut for prog.exe installed in " + folder));
    // The delete also confirms the file sits at the expected path, and clears the way for the next
    // case.
    EXPECT_TRUE(DeleteFileA(file.c_str()));
  }
}

TEST_F(ShellFolders, NoShortcutOutsideTheFolderOrWithoutOne) {
  const std::string program = ProgramFolder();
  const struct {
    const char* description;
    const char* group;
    const char* name;
  } cases[] = {
      {"group above the programs", "..\\..\\..", "Scan.lnk"},
      {"group on another drive", "C:\\Escape", "Scan.lnk"},
      {"group of wildcards", "Ra*", "Scan.lnk"},
      {"name with a folder", "Ravix", "..\\..\\Scan.lnk"},
      {"empty name", "Ravix", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    SetupLog log;
    // Each refused case still returns 0. The refusal shows only as a "NOT installed" entry, which
    // must be the last one logged.
    EXPECT_EQ(CreateStartMenuShortcut(log, kXp, c.group, program, "prog.exe", "", program, c.name,
                                      "", nullptr, false, true),
              0u);
    ASSERT_FALSE(log.entries().empty());
    EXPECT_NE(log.entries().back().text.find("Shortcut for prog.exe NOT installed"),
              std::string::npos);
    // These are the places an escaping group or name would land: the scratch root, the "user"
    // folder, and a Ravix group left half made.
    EXPECT_FALSE(IsFile(Folder("Scan.lnk")));
    EXPECT_FALSE(IsFile(Folder("user\\Scan.lnk")));
    EXPECT_FALSE(IsFolder(Folder("user\\Start Menu\\Programs\\Ravix")));
  }
  // A desktop the registry does not name: not the current folder's root or anywhere else.
  test::DeleteRegText(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop");
  SetupLog log;
  // The return is still 0. The logged folder is empty because no desktop was found.
  EXPECT_EQ(CreateDesktopShortcut(log, kXp, program, "prog.exe", "", program, "Scan.lnk", "",
                                  nullptr, false),
            0u);
  EXPECT_EQ(log.entries().back().text,
            "Shortcut for prog.exe NOT installed in , error code: 0x80070002");
}

TEST_F(ShellFolders, ShortcutWhoseFolderCannotBeMade) {
  // A file stands where the shortcut's folder would be.
  ASSERT_TRUE(test::WriteWholeFile(Folder("blocked"), "x"));
  SetupLog log;
  // Called directly with a full path, unlike the wrappers, CreateShortcut reports the failure in
  // its return value as well as in the log.
  EXPECT_NE(CreateShortcut(log, ProgramFolder(), "prog.exe", "", ProgramFolder(),
                           Folder("blocked\\Scan.lnk"), "", nullptr),
            0u);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].level, lvl::min);
  // rfind with position 0 can only match at the start, so the result is 0 exactly when the text
  // begins with the prefix. The rest of the error code is left open.
  EXPECT_EQ(log.entries()[0].text.rfind("Shortcut for prog.exe NOT installed in " +
                                            Folder("blocked") + ", error code: 0x8007",
                                        0),
            0u);
}

TEST_F(ShellFolders, DeletingShortcuts) {
  const std::string program = ProgramFolder();
  // Each pass makes a desktop shortcut and a Ravix group shortcut for one side, then deletes them.
  // The delete calls return true only when a file was removed, so a second delete gives false.
  for (bool all_users : {true, false}) {
    SCOPED_TRACE(all_users ? "all users" : "current user");
    CreateDesktopShortcut(log_, kXp, program, "prog.exe", "", program, "Scan.lnk", "", nullptr,
                          all_users);
    CreateStartMenuShortcut(log_, kXp, "Ravix", program, "prog.exe", "", program, "Scan.lnk", "",
                            nullptr, all_users, true);
    const std::string desktop = Folder(all_users ? "all\\Desktop" : "user\\Desktop");
    const std::string group = Folder(all_users ? "all\\Start Menu\\Programs\\Ravix"
                                               : "user\\Start Menu\\Programs\\Ravix");
    ASSERT_TRUE(IsFile(desktop + "\\Scan.lnk"));
    ASSERT_TRUE(IsFile(group + "\\Scan.lnk"));
    // The other user's shortcut is another file.
    EXPECT_FALSE(DeleteDesktopShortcut(kXp, "Scan.lnk", !all_users));

    EXPECT_TRUE(DeleteDesktopShortcut(kXp, "Scan.lnk", all_users));
    EXPECT_FALSE(IsFile(desktop + "\\Scan.lnk"));
    EXPECT_FALSE(DeleteDesktopShortcut(kXp, "Scan.lnk", all_users));

    EXPECT_TRUE(DeleteStartMenuShortcut(kXp, "Ravix", "Scan.lnk", all_users, true));
    EXPECT_FALSE(IsFile(group + "\\Scan.lnk"));
    // Removing a group's last shortcut leaves the group folder in place.
    EXPECT_TRUE(IsFolder(group));
    EXPECT_FALSE(DeleteStartMenuShortcut(kXp, "Ravix", "Scan.lnk", all_users, true));
  }
  // Windows 98 has no all users' folders: the current user's shortcut is the one.
  CreateDesktopShortcut(log_, kWin98, program, "prog.exe", "", program, "Scan.lnk", "", nullptr,
                        true);
  EXPECT_TRUE(IsFile(Folder("user\\Desktop\\Scan.lnk")));
  EXPECT_TRUE(DeleteDesktopShortcut(kWin98, "Scan.lnk", true));
  EXPECT_FALSE(IsFile(Folder("user\\Desktop\\Scan.lnk")));
}

TEST_F(ShellFolders, ProgramGroupGoesWithItsShortcutsAndNothingElse) {
  const std::string program = ProgramFolder();
  const std::string programs = Folder("all\\Start Menu\\Programs");
  // Two groups with two shortcuts each, all in the all users' Programs folder.
  for (const char* group : {"Ravix", "Other"})
    for (const char* name : {"Scan.lnk", "Update.lnk"})
      CreateStartMenuShortcut(log_, kXp, group, program, "prog.exe", "", program, name, "", nullptr,
                              true, true);
  // A non-shortcut file inside Ravix, and a loose shortcut directly in Programs, mark what is
  // inside and outside the group.
  ASSERT_TRUE(test::WriteWholeFile(programs + "\\Ravix\\Read me.txt", "x"));
  ASSERT_TRUE(test::WriteWholeFile(programs + "\\Loose.lnk", "x"));

  SetupLog log;
  SGW32P state(log);
  // DeleteProgramGroup reads the OS flags from the state, and it records in m_bNeedReboot whether
  // anything is left for a restart.
  state.m_osFlags = kXp;
  // The whole Ravix folder goes, including its text file. Only the other group and the loose
  // shortcut remain.
  EXPECT_EQ(DeleteProgramGroup(state, "Ravix", true, true), 0u);
  EXPECT_FALSE(IsFolder(programs + "\\Ravix"));
  EXPECT_TRUE(IsFile(programs + "\\Other\\Scan.lnk"));
  EXPECT_TRUE(IsFile(programs + "\\Other\\Update.lnk"));
  EXPECT_TRUE(IsFile(programs + "\\Loose.lnk"));
  EXPECT_FALSE(state.m_bNeedReboot);
  // Deleting a group that no longer exists still returns 0.
  EXPECT_EQ(DeleteProgramGroup(state, "Ravix", true, true), 0u) << "already gone";

  // Names that are not a group inside the folder are refused before anything is touched.
  for (const char* group : {"", "..", "Oth*", "..\\Start Menu\\Programs\\Other", "C:\\Other"}) {
    SCOPED_TRACE(group);
    EXPECT_EQ(DeleteProgramGroup(state, group, true, true),
              static_cast<uint32_t>(ERROR_INVALID_NAME));
    EXPECT_TRUE(IsFile(programs + "\\Other\\Scan.lnk"));
    EXPECT_TRUE(IsFile(programs + "\\Loose.lnk"));
  }

  // Subfolders are not removed, so their group stays.
  ASSERT_TRUE(CreateDirectoryA((programs + "\\Other\\Tools").c_str(), nullptr));
  // With a subfolder present the call returns an error, but the group's shortcuts are already
  // gone. The Tools folder and its parent remain.
  EXPECT_NE(DeleteProgramGroup(state, "Other", true, true), 0u);
  EXPECT_FALSE(IsFile(programs + "\\Other\\Scan.lnk"));
  EXPECT_TRUE(IsFolder(programs + "\\Other\\Tools"));

  // A shortcut held open stays; nothing is left for the next restart.
  CreateStartMenuShortcut(log_, kXp, "Held", program, "prog.exe", "", program, "Scan.lnk", "",
                          nullptr, true, true);
  const std::string held = programs + "\\Held\\Scan.lnk";
  // Share mode 0 opens the file exclusively, so the delete fails while the handle is held. The
  // file is closed when open goes out of scope at the end of the test.
  ScopedHandle open(CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(open);
  EXPECT_NE(DeleteProgramGroup(state, "Held", true, true), 0u);
  EXPECT_TRUE(IsFile(held));
  EXPECT_FALSE(state.m_bNeedReboot);
}

TEST(WriteInternetShortcut, WritesBothValuesAndReplacesAnOlderFile) {
  test::TempFolder scratch;
  const std::string file = scratch.path() + "\\Ravix home.url";
  const struct {
    const char* description;
    const char* before;  // null: no file
  } cases[] = {
      {"new file", nullptr},
      {"older shortcut",
       "[InternetShortcut]\r\nURL=http://old.example/\r\nIconFile=C:\\old.ico\r\n"
       "[Other]\r\nKept=1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    if (c.before) {
      ASSERT_TRUE(test::WriteWholeFile(file, c.before));
    }
    SetupLog log;
    SGW32P state(log);
    // The first address is stored as BASEURL under [DEFAULT], the second as URL under
    // [InternetShortcut].
    EXPECT_EQ(WriteInternetShortcut(state, file, "http://www.example.com/",
                                    "http://www.example.com/ravix/"),
              0u);
    char text[256];
    GetPrivateProfileStringA("DEFAULT", "BASEURL", "", text, sizeof text, file.c_str());
    EXPECT_STREQ(text, "http://www.example.com/");
    GetPrivateProfileStringA("InternetShortcut", "URL", "", text, sizeof text, file.c_str());
    EXPECT_STREQ(text, "http://www.example.com/ravix/");
    // The "none" default tells a missing key apart from an empty one. IconFile and the [Other]
    // section being gone shows the older file is replaced whole, not merged into.
    GetPrivateProfileStringA("InternetShortcut", "IconFile", "none", text, sizeof text,
                             file.c_str());
    EXPECT_STREQ(text, "none");
    GetPrivateProfileStringA("Other", "Kept", "none", text, sizeof text, file.c_str());
    EXPECT_STREQ(text, "none");
    // Deleting the file before the next case keeps one case's result from satisfying the next.
    DeleteFileA(file.c_str());
  }
}

}  // namespace
}  // namespace vrq
