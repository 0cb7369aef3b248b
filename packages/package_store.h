// The run's package store: the component sets, part records and package descriptions that the
// settings, planning, download and installation share. One per run.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/component_table.h"
#include "engine/file_bitmap.h"
#include "packages/package_table.h"
#include "packages/part_record.h"

namespace vrq {

// One version entry of a package: entry 0 is the current version and its full package's
// size; entry k >= 1 an older version and the size of the difference from it to entry k - 1.
struct SubVersion {
  uint32_t version = 0;
  uint32_t size = 0;
  bool download = false;  // run-time only
};

// What the part-information package says of one package.
struct PkgInfo {
  int package = -1;
  uint8_t signature[40] = {};  // the one its current full package carries
  std::vector<SubVersion> versions;
};

class PackageStore {
 public:
  PackageStore();

  FileBitmap installed_components{kComponentCount, false};
  FileBitmap packages_to_process{kPackageCount, false};
  FileBitmap updated_parts{kPartRecordCount, false};
  // Components whose packages a self-extracting set lacks.
  FileBitmap unavailable_components{kComponentCount, false};
  FileBitmap existing_files{kProgramFileCount, false};
  bool catalogue_loaded = false;
  bool forbidden = false;  // the catalogue forbids this build to update
  std::string package_directory;

  PartRecord parts[kPartRecordCount];
  std::array<std::unique_ptr<PkgInfo>, kPackageCount> package_infos;
};

// Clears in `needed` every file set in `existing`; returns the three counts the log shows
// (needed before, existing, needed after).
std::array<size_t, 3> FilterOutExistingFiles(FileBitmap& needed, const FileBitmap& existing);

}  // namespace vrq
