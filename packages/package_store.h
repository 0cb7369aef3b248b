// The run's package store: the component sets and part records that the settings, planning,
// download and installation share. One per run.
#pragma once

#include <string>

#include "engine/component_table.h"
#include "engine/file_bitmap.h"
#include "packages/part_record.h"

namespace vrq {

class PackageStore {
 public:
  PackageStore();

  FileBitmap installed_components{kComponentCount, false};
  // Components whose packages a self-extracting set lacks.
  FileBitmap unavailable_components{kComponentCount, false};
  PartRecord parts[kPartRecordCount];
  std::string package_directory;
};

}  // namespace vrq
