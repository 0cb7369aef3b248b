#include "system/shell_links.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <vector>

#include "base/path_join.h"
#include "system/com_objects_win.h"
#include "system/file_tree.h"
#include "system/shell_folders.h"

namespace vrq {

namespace {

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::vector<wchar_t> wide(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
  return std::wstring(wide.data());
}

// The shell's link object, filled and saved: S_OK or the first failure.
HRESULT SaveShellLink(const std::string& target, const std::string& arguments,
                      const std::string& working_folder, const std::string& shortcut_path,
                      const std::string& icon_path, const char* description) {
  ScopedComInit com;
  if (FAILED(com.result())) return com.result();
  ComObject<IShellLinkA> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                link.out_void());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = link->SetPath(target.c_str()))) return hr;
  if (FAILED(hr = link->SetArguments(arguments.c_str()))) return hr;
  if (FAILED(hr = link->SetWorkingDirectory(working_folder.c_str()))) return hr;
  if (FAILED(hr = link->SetIconLocation(icon_path.c_str(), 0))) return hr;
  if (description && FAILED(hr = link->SetDescription(description))) return hr;
  ComObject<IPersistFile> file;
  if (FAILED(hr = link->QueryInterface(IID_IPersistFile, file.out_void()))) return hr;
  return file->Save(Wide(shortcut_path).c_str(), TRUE);
}

// The path of a shortcut in a shell folder, or empty (logged) when there is none to give.
std::string ShortcutInFolder(SetupLog& log, uint32_t found, const std::string& folder,
                             const std::string& shortcut_name, const std::string& target_file) {
  std::string path;
  const uint32_t joined = found != 0 ? found : JoinFileNameInside(folder, shortcut_name, &path);
  if (joined == 0) return path;
  log.Log(lvl::min, cat::file, "Shortcut for %s NOT installed in %s, error code: 0x%08X",
          target_file.c_str(), folder.c_str(), static_cast<unsigned>(HRESULT_FROM_WIN32(joined)));
  return std::string();
}

// The group's folder inside the programs or Start-menu folder: 0, or the error. An empty group
// stands for that folder itself where `empty_is_menu`.
uint32_t GroupFolder(uint32_t os_flags, const std::string& group, bool all_users, bool programs,
                     bool empty_is_menu, std::string* folder) {
  std::string menu;
  const uint32_t found = GetStartMenuFolder(os_flags, &menu, all_users, programs);
  if (found != 0) return found;
  if (group.empty() && empty_is_menu) {
    *folder = menu;
    return 0;
  }
  return JoinPathInside(menu, group, folder);
}

}  // namespace

uint32_t CreateShortcut(SetupLog& log, const std::string& target_folder,
                        const std::string& target_file, const std::string& arguments,
                        const std::string& working_folder, const std::string& shortcut_path,
                        const std::string& icon_path, const char* description) {
  const std::string shortcut_folder = FolderOfPath(shortcut_path);
  const uint32_t created = CreateFolderPath(shortcut_folder);
  const HRESULT hr =
      created != 0 ? HRESULT_FROM_WIN32(created)
                   : SaveShellLink(target_folder + "\\" + target_file, arguments, working_folder,
                                   shortcut_path, icon_path, description);
  if (SUCCEEDED(hr))
    log.Log(lvl::vrb, cat::file, "Shortcut for %s installed in %s", target_file.c_str(),
            shortcut_folder.c_str());
  else
    log.Log(lvl::min, cat::file, "Shortcut for %s NOT installed in %s, error code: 0x%08X",
            target_file.c_str(), shortcut_folder.c_str(), static_cast<unsigned>(hr));
  return created;
}

uint32_t CreateDesktopShortcut(SetupLog& log, uint32_t os_flags, const std::string& target_folder,
                               const std::string& target_file, const std::string& arguments,
                               const std::string& working_folder,
                               const std::string& shortcut_name, const std::string& icon_path,
                               const char* description, bool all_users) {
  std::string desktop;
  const uint32_t found = GetDesktopFolder(os_flags, &desktop, all_users);
  const std::string path = ShortcutInFolder(log, found, desktop, shortcut_name, target_file);
  if (!path.empty())
    CreateShortcut(log, target_folder, target_file, arguments, working_folder, path, icon_path,
                   description);
  return 0;
}

uint32_t CreateStartMenuShortcut(SetupLog& log, uint32_t os_flags, const std::string& group,
                                 const std::string& target_folder, const std::string& target_file,
                                 const std::string& arguments, const std::string& working_folder,
                                 const std::string& shortcut_name, const std::string& icon_path,
                                 const char* description, bool all_users, bool programs) {
  std::string folder;
  const uint32_t found = GroupFolder(os_flags, group, all_users, programs, true, &folder);
  const std::string path = ShortcutInFolder(log, found, folder, shortcut_name, target_file);
  if (!path.empty())
    CreateShortcut(log, target_folder, target_file, arguments, working_folder, path, icon_path,
                   description);
  return 0;
}

bool DeleteDesktopShortcut(uint32_t os_flags, const std::string& shortcut_name, bool all_users) {
  std::string desktop, path;
  return GetDesktopFolder(os_flags, &desktop, all_users) == 0 &&
         JoinFileNameInside(desktop, shortcut_name, &path) == 0 && DeleteFileA(path.c_str());
}

bool DeleteStartMenuShortcut(uint32_t os_flags, const std::string& group,
                             const std::string& shortcut_name, bool all_users, bool programs) {
  std::string folder, path;
  return GroupFolder(os_flags, group, all_users, programs, true, &folder) == 0 &&
         JoinFileNameInside(folder, shortcut_name, &path) == 0 && DeleteFileA(path.c_str());
}

uint32_t DeleteProgramGroup(SGW32P& state, const std::string& group, bool all_users,
                            bool programs) {
  std::string folder;
  const uint32_t found = GroupFolder(state.m_osFlags, group, all_users, programs, false, &folder);
  if (found != 0) return found;
  return DeleteTree(state, folder, "*.*", false, false);
}

}  // namespace vrq
