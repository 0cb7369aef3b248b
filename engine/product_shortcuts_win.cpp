#include "engine/product_shortcuts.h"

#include "base/path_join.h"
#include "config/path_variables.h"
#include "engine/maker_web_addresses.h"
#include "engine/product_names.h"
#include "system/context_menu_handler.h"
#include "system/internet_shortcut.h"
#include "system/shell_folders.h"
#include "system/shell_links.h"

namespace vrq {
namespace {

constexpr const char kMainProgram[] = "rxhRavix.exe";
constexpr const char kShortcutName[] = "Ravix! Antivirus.lnk";

}  // namespace

void RemoveEarlierShortcuts(SGW32P& state) {
  DeleteProgramGroup(state, kProductTitle, true, true);
  DeleteProgramGroup(state, kProductShortName, true, true);
  DeleteDesktopShortcut(state.m_osFlags, "Ravix!.lnk", true);
  DeleteDesktopShortcut(state.m_osFlags, "Ravix!.lnk", false);
}

uint32_t CreateProductShortcuts(SGW32P& state, const ShortcutTexts& texts) {
  SetupLog& log = state.log();
  const uint32_t os = state.m_osFlags;
  const std::string folder = ExpandPath(state, "%ROPATH%");
  const std::string program = JoinPath(folder, kMainProgram);
  CreateStartMenuShortcut(log, os, kProductTitle, folder, kMainProgram, "", folder, kShortcutName,
                          program, nullptr, true, true);

  const std::string help_folder = ExpandPath(state, "%LANGPATH%", "Help");
  CreateStartMenuShortcut(log, os, kProductTitle, help_folder, "help.chm", "",
                          ExpandPath(state, "%LANGPATH%", "help"), texts.help_name,
                          JoinPath(help_folder, "help.chm"), nullptr, true, true);

  std::string programs;
  if (GetStartMenuFolder(os, &programs, true, true) == 0) {
    const std::string address = MakerWebSiteAddress(state.m_wLanguage);
    WriteInternetShortcut(state, JoinPath(JoinPath(programs, kProductTitle), texts.web_site_name),
                          address, address);
  } else {
    log.Log(lvl::min, cat::file, "ERROR: No Start menu folder for %s", texts.web_site_name.c_str());
  }

  CreateDesktopShortcut(log, os, folder, kMainProgram, "", folder, kShortcutName, program, nullptr,
                        true);
  RegisterContextMenuHandler(kProductContextMenuHandlerName, kShellExtensionClassId,
                             JoinPath(folder, "rxhShell.dll"), log);
  return 0;
}

}  // namespace vrq
