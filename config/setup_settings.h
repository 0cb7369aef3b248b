// Where the engine's settings come from and go to: the product registry key, setup.ini, the
// administrator's admin.ini and the product settings file ravix4.ini. Missing files and keys
// give the defaults; no setting is fatal.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/ini_file.h"
#include "engine/run_state.h"
#include "packages/package_store.h"

namespace vrq {

class SetupSettings {
 public:
  SetupSettings(SGW32P& state, PackageStore& store) : state_(state), store_(store) {}

  // Facts of the machine the settings start from: the service account, computer name,
  // registered owner and organisation, the ISA server folder, whether the system's Internet
  // library is there.
  void ReadMachineDefaults();

  void LoadSettings();          // registry, then setup.ini
  // LoadSettings, then ravix4.ini; what an older build left implicit is written there: 0 or the
  // first failure's Windows error code (each is logged).
  uint32_t LoadProductSettings();
  void ReadAdminIni();
  // Copies admin.ini's ".ini" sections into ravix4.ini and "Common.setupini" into setup.ini
  // (on an installed product only the sections that end in ".upd"). Every key is tried; 0 or
  // the first failure's Windows error code (each is logged).
  uint32_t MergeAdminIni();
  // The list of files of a get-packages run, in admin.ini [Packages]: each package of the set
  // as "name-version.vpu", the part-information packages, the catalogue and servers.def.
  // 0 or the first failure's Windows error code (each is logged).
  uint32_t WritePackagesList(const std::vector<std::pair<std::string, uint32_t>>& packages);

  // SaveRegistry, then SaveSetupIni when that succeeded; 0 or the first step's error.
  uint32_t SaveSettings();
  // Each writes every value it can; 0 or the first failure's Windows error code.
  uint32_t SaveRegistry();
  uint32_t SaveSetupIni();

  void ReadCommonSection(const char* section, const IniFile& file);
  void ReadGroupsSection(const char* section, const IniFile& file);

  IniFile SetupIni() const;
  IniFile AdminIni() const;
  IniFile ProductIni() const;

 private:
  // The password of `key`, stored as `stored`, into `password`; false (logged, without the
  // text) when it does not decode, and `password` is left as it was.
  bool ReadPassword(const IniFile& file, const char* key, const std::string& stored,
                    bool may_be_protected, std::string* password);

  // Sets the keys in one replacement of the file (nothing when there are none). A failure is
  // logged with each key it kept from the file, by name (values may be secrets), and the first
  // failure's code is kept in `*first_failure`.
  void Save(const IniFile& file, const std::vector<IniChange>& changes,
            uint32_t* first_failure) const;

  SGW32P& state_;
  PackageStore& store_;
};

}  // namespace vrq
