// The folder-browse dialog as a user meets it: a real window (under Xvfb, tests/tools/with_xvfb.py)
// found from the test's thread while the dialog's own thread waits in it, its caption and
// selection read, and its buttons pressed with window messages. Every wait has a time-out.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>

#include <string>

#include "system/browse_for_folder_win.h"
#include "system/com_objects_win.h"
#include "system/handles.h"

namespace vrq {
namespace {

constexpr DWORD kWindowWaitMs = 30000;
constexpr DWORD kPollMs = 50;

// One call of BrowseForFolder on a thread of its own.
struct BrowseCall {
  std::string initial_path;
  std::string title;
  bool network = false;
  bool result = false;
  std::string path = "(untouched)";
  DWORD thread_id = 0;
  ScopedHandle thread;

  static DWORD WINAPI Run(void* call_pointer) {
    auto* call = static_cast<BrowseCall*>(call_pointer);
    call->result =
        BrowseForFolder(nullptr, call->initial_path, call->title, &call->path, call->network);
    return 0;
  }

  void Start() { thread.reset(CreateThread(nullptr, 0, Run, this, 0, &thread_id)); }

  // True when the call returned within the time-out.
  bool Finished() const {
    return WaitForSingleObject(thread.get(), kWindowWaitMs) == WAIT_OBJECT_0;
  }
};

BOOL CALLBACK FindVisibleDialog(HWND window, LPARAM found) {
  char class_name[16] = {};
  GetClassNameA(window, class_name, sizeof class_name);
  if (lstrcmpA(class_name, "#32770") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// The dialog the thread shows, once it is on the screen; null after the time-out.
HWND WaitForDialog(DWORD thread_id) {
  for (DWORD waited = 0; waited < kWindowWaitMs; waited += kPollMs) {
    HWND found = nullptr;
    EnumThreadWindows(thread_id, FindVisibleDialog, reinterpret_cast<LPARAM>(&found));
    if (found) return found;
    Sleep(kPollMs);
  }
  return nullptr;
}

std::string Caption(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

void Press(HWND dialog, int button) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

// The shell's name for a special folder, as the dialog's tree shows it.
std::string DisplayName(int folder) {
  ComObject<IMalloc> allocator;
  if (FAILED(SHGetMalloc(allocator.out()))) return "";
  LPITEMIDLIST list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &list))) return "";
  SHFILEINFOA info = {};
  SHGetFileInfoA(reinterpret_cast<const char*>(list), 0, &info, sizeof info,
                 SHGFI_PIDL | SHGFI_DISPLAYNAME);
  allocator->Free(list);
  return info.szDisplayName;
}

// The text of the tree's top item: the dialog's root.
std::string TreeRootText(HWND dialog) {
  HWND tree = FindWindowExA(dialog, nullptr, WC_TREEVIEWA, nullptr);
  if (!tree) return "(no tree)";
  const auto root = reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  char text[MAX_PATH] = {};
  TVITEMA item = {};
  item.mask = TVIF_TEXT;
  item.hItem = root;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  return text;
}

class BrowseForFolderDialog : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

// A folder of the test's own, two levels below the drive's root: Wine's dialog did not select a
// folder given by a path four levels deep (C:\x\a\b\c stayed on the desktop).
class ScratchFolder {
 public:
  ScratchFolder() : parent_("C:\\vrq-browse-" + std::to_string(GetCurrentProcessId())) {
    CreateDirectoryA(parent_.c_str(), nullptr);
    CreateDirectoryA(path().c_str(), nullptr);
  }
  ~ScratchFolder() {
    RemoveDirectoryA(path().c_str());
    RemoveDirectoryA(parent_.c_str());
  }
  std::string path() const { return parent_ + "\\Ravix"; }

 private:
  std::string parent_;
};

TEST_F(BrowseForFolderDialog, CaptionSelectionAndOk) {
  ScratchFolder scratch;
  const std::string chosen = scratch.path();
  ASSERT_EQ(GetFileAttributesA(chosen.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  const struct {
    const char* description;
    std::string initial;
    std::string expected;
  } cases[] = {
      {"a folder", chosen, chosen},
      // "C:" alone names the current folder of the drive: its root is selected instead.
      {"a drive without its root", "C:", "C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    BrowseCall call;
    call.initial_path = c.initial;
    call.title = "Choose the folder for Ravix";
    call.Start();
    ASSERT_TRUE(call.thread);
    HWND dialog = WaitForDialog(call.thread_id);
    ASSERT_NE(dialog, nullptr) << "no dialog within the time-out";
    EXPECT_EQ(Caption(dialog), call.title);
    EXPECT_EQ(TreeRootText(dialog), DisplayName(CSIDL_DESKTOP));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "a file-system folder is selected";
    Press(dialog, IDOK);
    ASSERT_TRUE(call.Finished());
    EXPECT_TRUE(call.result);
    EXPECT_EQ(call.path, c.expected);
  }
}

TEST_F(BrowseForFolderDialog, OkOnlyForFileSystemFoldersAndCancelGivesNothing) {
  BrowseCall call;
  call.initial_path = "C:\\";
  call.title = "Choose a folder";
  call.Start();
  HWND dialog = WaitForDialog(call.thread_id);
  ASSERT_NE(dialog, nullptr) << "no dialog within the time-out";
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));

  // "My Computer" is no file-system folder: it cannot be chosen.
  LPITEMIDLIST computer = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
  SendMessageA(dialog, BFFM_SETSELECTIONA, FALSE, reinterpret_cast<LPARAM>(computer));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
  SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>("C:\\"));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
  CoTaskMemFree(computer);

  Press(dialog, IDCANCEL);
  ASSERT_TRUE(call.Finished());
  EXPECT_FALSE(call.result);
  EXPECT_EQ(call.path, "(untouched)");
}

TEST_F(BrowseForFolderDialog, RootedAtTheNetworkNeighbourhoodWhenAsked) {
  BrowseCall call;
  call.title = "Choose a shared folder";
  call.network = true;
  call.Start();
  HWND dialog = WaitForDialog(call.thread_id);
  ASSERT_NE(dialog, nullptr) << "no dialog within the time-out";
  EXPECT_EQ(Caption(dialog), call.title);
  const std::string network = DisplayName(CSIDL_NETWORK);
  EXPECT_FALSE(network.empty());
  EXPECT_EQ(TreeRootText(dialog), network);
  EXPECT_NE(TreeRootText(dialog), DisplayName(CSIDL_DESKTOP));
  Press(dialog, IDCANCEL);
  ASSERT_TRUE(call.Finished());
  EXPECT_FALSE(call.result);
}

}  // namespace
}  // namespace vrq
