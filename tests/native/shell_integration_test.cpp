// The shell integration's data: which registry value names each shell folder, the values a
// context-menu handler's registration writes and the checks on its name and class identifier,
// and the folder the browse dialog selects first.
#include <gtest/gtest.h>

#include <string>

#include "config/os_flags.h"
#include "system/browse_selection.h"
#include "system/context_menu_handler.h"
#include "system/shell_folders.h"

namespace vrq {
namespace {

TEST(ShellFolderValueFor, AllUsersOnlyOnTheNtFamily) {
  constexpr uint32_t kXp = kOsNt | kOsWinXpOrLater;
  constexpr uint32_t kNt4 = kOsNt | kOsNt4;
  constexpr uint32_t k98 = kOsWin9x | kOsWin98;
  constexpr uint32_t kMe = kOsWin9x | kOsWinMe;
  const struct {
    ShellFolder folder;
    bool all_users;
    uint32_t os_flags;
    bool local_machine;
    const char* name;
  } cases[] = {
      {ShellFolder::kDesktop, true, kXp, true, "Common Desktop"},
      {ShellFolder::kDesktop, false, kXp, false, "Desktop"},
      {ShellFolder::kPrograms, true, kNt4, true, "Common Programs"},
      {ShellFolder::kPrograms, false, kNt4, false, "Programs"},
      {ShellFolder::kStartMenu, true, kXp, true, "Common Start Menu"},
      {ShellFolder::kStartMenu, false, kXp, false, "Start Menu"},
      // Windows 95/98/Me have no all-users folders: the current user's answer.
      {ShellFolder::kDesktop, true, k98, false, "Desktop"},
      {ShellFolder::kPrograms, true, kMe, false, "Programs"},
      {ShellFolder::kStartMenu, true, kOsWin9x | kOsWin95, false, "Start Menu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShellFolderValue value = ShellFolderValueFor(c.folder, c.all_users, c.os_flags);
    EXPECT_EQ(value.local_machine, c.local_machine);
    EXPECT_STREQ(value.name, c.name);
  }
}

TEST(ContextMenuHandlerValues, TheHandlersKeysThenItsServerThenItsApproval) {
  const auto values = ContextMenuHandlerValues(
      "ravix", "{12345678-9ABC-DEF0-1234-56789ABCDEF0}", "C:\\P\\shx.dll");
  const struct {
    bool local_machine;
    const char* key;
    const char* name;
    const char* data;
  } expected[] = {
      {false, "*\\shellex\\ContextMenuHandlers\\ravix", "",
       "{12345678-9ABC-DEF0-1234-56789ABCDEF0}"},
      {false, "ravix\\ShellEx\\ContextMenuHandlers", "", "{12345678-9ABC-DEF0-1234-56789ABCDEF0}"},
      {false, "Folder\\shellex\\ContextMenuHandlers\\ravix", "",
       "{12345678-9ABC-DEF0-1234-56789ABCDEF0}"},
      {false, "CLSID\\{12345678-9ABC-DEF0-1234-56789ABCDEF0}", "", "ravix"},
      {false, "CLSID\\{12345678-9ABC-DEF0-1234-56789ABCDEF0}\\InProcServer32", "",
       "C:\\P\\shx.dll"},
      {false, "CLSID\\{12345678-9ABC-DEF0-1234-56789ABCDEF0}\\InProcServer32", "ReleaseName",
       "C:\\P\\shx.dll"},
      {false, "CLSID\\{12345678-9ABC-DEF0-1234-56789ABCDEF0}\\InProcServer32", "ThreadingModel",
       "Apartment"},
      {true, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
       "{12345678-9ABC-DEF0-1234-56789ABCDEF0}", "ravix"},
  };
  ASSERT_EQ(values.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(values[i].local_machine, expected[i].local_machine);
    EXPECT_EQ(values[i].key, expected[i].key);
    EXPECT_EQ(values[i].name, expected[i].name);
    EXPECT_EQ(values[i].data, expected[i].data);
  }
  EXPECT_STREQ(kProductContextMenuHandlerName, "ravix");
}

TEST(ContextMenuHandlerNames, OnlyWholeNamesAndClassIdentifiers) {
  const struct {
    const char* text;
    bool class_id;
  } class_ids[] = {
      {"{12345678-9abc-DEF0-1234-56789ABCDEF0}", true},
      {"", false},
      {"{}", false},
      {"12345678-9ABC-DEF0-1234-56789ABCDEF0", false},
      {"{12345678-9ABC-DEF0-1234-56789ABCDEF0}\\InProcServer32", false},
      {"{12345678-9ABC-DEF0-1234-56789ABCDEFG}", false},
      {"{12345678+9ABC-DEF0-1234-56789ABCDEF0}", false},
      {"{12345678-9ABC-DEF0-1234-56789ABCDEF0", false},
  };
  for (const auto& c : class_ids) EXPECT_EQ(IsClassIdText(c.text), c.class_id) << c.text;
  EXPECT_TRUE(IsHandlerName("ravix"));
  EXPECT_FALSE(IsHandlerName(""));
  EXPECT_FALSE(IsHandlerName("a\\b"));
}

TEST(InitialBrowseSelection, APathShorterThanItsRootSelectsTheRoot) {
  const struct {
    const char* path;
    const char* selection;
  } cases[] = {
      {"C:\\Program Files\\Ravix", "C:\\Program Files\\Ravix"},
      {"C:\\", "C:\\"},
      {"C:", "C:\\"},
      {"\\\\server\\share\\folder", "\\\\server\\share\\folder"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(InitialBrowseSelection(c.path), c.selection) << c.path;
}

}  // namespace
}  // namespace vrq
