#include "packages/package_store.h"

namespace vrq {

PackageStore::PackageStore() {
  for (int i = 0; i < kPartRecordCount; ++i) parts[i].type = i;
}

}  // namespace vrq
