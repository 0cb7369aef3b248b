#include "packages/package_store.h"

namespace vrq {

PackageStore::PackageStore() {
  for (int i = 0; i < kPartRecordCount; ++i) parts[i].type = i;
}

std::array<size_t, 3> FilterOutExistingFiles(FileBitmap& needed, const FileBitmap& existing) {
  const size_t before = needed.CountSet();
  for (size_t i = 0; i < needed.size(); ++i)
    if (existing.Test(i)) needed.Clear(i);
  return {before, existing.CountSet(), needed.CountSet()};
}

}  // namespace vrq
