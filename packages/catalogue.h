// The product catalogue "prod-rx_pro.vpu" (the latest version of every part, and the builds
// forbidden to update) and the part-information packages (every package of a part version:
// its versions, sizes and signature), and how the installed part versions are established.
#pragma once

#include <cstdint>
#include <string>

#include "config/setup_log.h"
#include "base/byte_stream.h"
#include "packages/package_store.h"

namespace vrq {

class Catalogue {
 public:
  // `setup_folder`: where the installed part-information packages are kept.
  Catalogue(PackageStore& store, SetupLog& log, std::string setup_folder)
      : store_(store), log_(log), setup_folder_(std::move(setup_folder)) {}

  // Verifies and reads prod-rx_pro.vpu in the package directory; 0 or 0x20000011. A refused
  // catalogue leaves the part records and the forbidden flag as they were.
  uint32_t LoadProductCatalogue();
  // One "PART" chunk's content (the stream positioned at it, `end` its end), into the store's
  // part records or into `parts`.
  uint32_t LatestPartInfo(ByteStream& stream, int64_t end, bool* abort_catalogue);
  uint32_t LatestPartInfo(ByteStream& stream, int64_t end, bool* abort_catalogue,
                          PartRecord (&parts)[kPartRecordCount]);

  // From the settings value "name-hexversion": trusted when that part-information package is
  // in the setup folder and verifies, otherwise guessed from the packages that are there.
  void EstablishInstalledPart(PartRecord& part, const std::string& setting);
  bool IsPartInfoPresent(PartRecord& part);
  // Takes the latest version the catalogue lists as installed; a part it does not list keeps
  // what is installed.
  void SetPartInstalled(PartRecord& part);

  uint32_t LoadPartInfo(const PartRecord& part);
  uint32_t LoadPkgInfo(ByteStream& stream, int64_t end);
  uint32_t LoadAllPartsVpus();

  // "part-name-version.vpu"
  static std::string PartInfoFileName(const std::string& name, int32_t version);

 private:
  std::string SetupFile(const std::string& name) const;
  std::string PackageDirectoryFile(const std::string& name) const;
  void ApplyVersionFloor(PartRecord& part) const;

  PackageStore& store_;
  SetupLog& log_;
  std::string setup_folder_;
};

// Takes stock of a self-extracting package source: every component becomes unavailable, then
// each is made available again when the program package holding its first file is present in
// `source_folder` as "name-builtinversion.vpu". Other sources leave the set empty.
// `files` gives the build's component file list and each component's range in it.
void CheckPackageSource(PackageStore& store, int download_source, const std::string& source_folder,
                        const ProgramFileTable& files);

// The highest version among "name-*.vpu" in the folder, each read as hexadecimal from the
// character after the name and its dash; -1 when there is none.
int64_t HighestPackageVersionInFolder(const std::string& folder, const std::string& name);

}  // namespace vrq
