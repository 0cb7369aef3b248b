// The catalogue's "PART" reader and the part-information "PKG2" reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "packages/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrq::PackageStore store;
  vrq::SetupLog log;
  vrq::Catalogue catalogue(store, log, "/nonexistent");
  vrq::MemoryStream part(data, size);
  bool abort = false;
  catalogue.LatestPartInfo(part, static_cast<int64_t>(size), &abort);
  vrq::MemoryStream pkg(data, size);
  catalogue.LoadPkgInfo(pkg, static_cast<int64_t>(size));
  return 0;
}
