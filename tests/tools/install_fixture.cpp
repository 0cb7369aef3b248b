// Leaves a machine as an installation of the product leaves it, for the demo and for tests of
// runs on an installed product until the engine installs by itself: the update server tree of
// the installed version copied into the setup folder (packages, part information, catalogue,
// server lists), every program file of the components this system allows extracted from those
// packages with this build's table, and the product key and setup.ini written by the settings
// code with the parts of that tree installed. Arguments: program folder, server tree. Exits with
// 0 or the first failure.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/file_actions.h"
#include "base/file_listing.h"
#include "base/path_join.h"
#include "config/path_variables.h"
#include "config/setup_settings.h"
#include "engine/build_program_files.h"
#include "engine/components.h"
#include "engine/run_state_init.h"
#include "packages/catalogue.h"
#include "system/file_tree.h"
#include "update/program_installer.h"

namespace {

uint32_t Fail(const char* what, uint32_t code) {
  std::fprintf(stderr, "install_fixture: %s failed: 0x%08X\n", what, code);
  return code ? code : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return ERROR_INVALID_PARAMETER;
  vrq::SetupLog log;
  vrq::SGW32P state(log);
  vrq::InitialiseRunState(state);
  state.m_strProgramFolder = argv[1];
  state.m_nOperation = vrq::INST_OP_INSTALL;
  // The product key of an installation without an OEM id, where the engine looks for it.
  state.m_strProductKey = "Software\\Vortiq Software\\Ravix\\4.0";
  const std::string server = argv[2];
  const std::string setup = vrq::ExpandPath(state, "%SETUPPATH%");
  state.m_strStorageFolder = vrq::JoinPath(setup, "fixture.tmp");
  for (const std::string& folder : {setup, state.m_strStorageFolder})
    if (const uint32_t rc = vrq::CreateFolderPath(folder)) return static_cast<int>(Fail("folder", rc));

  for (const std::string& name : vrq::FilesInFolder(server)) {
    if (vrq::NameHasEnds(name, "", ".stamp")) continue;
    if (const uint32_t rc = vrq::CopyFileOver(vrq::JoinPath(server, name), vrq::JoinPath(setup, name)))
      return static_cast<int>(Fail(name.c_str(), rc));
  }

  vrq::ProgramInstaller store(state, &vrq::BuildProgramFileTable());
  store.package_directory = setup;
  vrq::Catalogue catalogue(store, log, setup);
  uint32_t rc = catalogue.LoadProductCatalogue();
  if (rc != 0) return static_cast<int>(Fail("catalogue", rc));
  for (vrq::PartRecord& part : store.parts)
    if (part.latest_version >= 0) catalogue.SetPartInstalled(part);
  rc = catalogue.LoadAllPartsVpus();
  if (rc != 0) return static_cast<int>(Fail("part information", rc));

  const vrq::ComponentRules rules(state.m_osFlags, state.m_wLanguage, store.unavailable_components);
  for (int c = 0; c < vrq::kComponentCount; ++c)
    if (rules.IsComponentAllowed(c, true, true, true)) store.installed_components.Set(c);
  rc = store.Extract();
  if (rc != 0) return static_cast<int>(Fail("program files", rc));

  vrq::SetupSettings settings(state, store);
  rc = settings.SaveSettings();
  if (rc != 0) return static_cast<int>(Fail("settings", rc));
  RemoveDirectoryA(state.m_strStorageFolder.c_str());
  return 0;
}
