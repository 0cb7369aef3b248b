#include "system/browse_for_folder_win.h"

#include <objbase.h>
#include <shlobj.h>

#include "system/browse_selection.h"
#include "system/com_objects_win.h"

namespace vrq {

namespace {

// An item list the shell made, given back to the shell's allocator.
class ShellItemList {
 public:
  explicit ShellItemList(IMalloc* allocator) : allocator_(allocator) {}
  ShellItemList(const ShellItemList&) = delete;
  ShellItemList& operator=(const ShellItemList&) = delete;
  ~ShellItemList() {
    if (list_ && allocator_) allocator_->Free(list_);
  }
  LPITEMIDLIST* out() { return &list_; }
  void reset(LPITEMIDLIST list) {
    if (list_ && allocator_) allocator_->Free(list_);
    list_ = list;
  }
  LPITEMIDLIST get() const { return list_; }

 private:
  IMalloc* allocator_;
  LPITEMIDLIST list_ = nullptr;
};

struct DialogStart {
  const std::string* title;
  std::string selection;
};

int CALLBACK OnDialogEvent(HWND dialog, UINT event, LPARAM event_data, LPARAM start_data) {
  const DialogStart* start = reinterpret_cast<const DialogStart*>(start_data);
  if (event == BFFM_INITIALIZED) {
    SetWindowTextA(dialog, start->title->c_str());
    if (!start->selection.empty())
      SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE,
                   reinterpret_cast<LPARAM>(start->selection.c_str()));
  } else if (event == BFFM_SELCHANGED) {
    char folder[MAX_PATH];
    const BOOL file_system =
        SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(event_data), folder);
    SendMessageA(dialog, BFFM_ENABLEOK, 0, file_system ? TRUE : FALSE);
  }
  return 0;
}

}  // namespace

bool BrowseForFolder(HWND owner, const std::string& initial_path, const std::string& title,
                     std::string* path, bool network) {
  ScopedComInit com;
  ComObject<IMalloc> allocator;
  if (FAILED(SHGetMalloc(allocator.out()))) return false;
  ShellItemList root(allocator.get());
  if (network && FAILED(SHGetSpecialFolderLocation(owner, CSIDL_NETWORK, root.out())))
    return false;

  DialogStart start{&title, InitialBrowseSelection(initial_path)};
  char display_name[MAX_PATH] = {};
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pidlRoot = root.get();
  info.pszDisplayName = display_name;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = OnDialogEvent;
  info.lParam = reinterpret_cast<LPARAM>(&start);
  ShellItemList chosen(allocator.get());
  chosen.reset(SHBrowseForFolderA(&info));
  if (!chosen.get()) return false;
  char folder[MAX_PATH];
  if (!SHGetPathFromIDListA(chosen.get(), folder)) return false;
  *path = folder;
  return true;
}

}  // namespace vrq
