// The run's package store: the component sets, part records and package descriptions that the
// settings, planning, download and installation share. One per run.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/file_bitmap.h"
#include "base/product_sizes.h"
#include "packages/package_table.h"
#include "packages/part_record.h"
#include "packages/program_files.h"

namespace vrq {

class SetupLog;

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
  // `program_files`: the build's program file table, or null in a build that has none (then
  // no program file is ever needed). The store keeps requested parts of its own, all set.
  explicit PackageStore(const ProgramFileTable* program_files = nullptr);
  // A run's store: its requested parts are the run's wanted parts, which the command line sets.
  explicit PackageStore(FileBitmap& requested_parts,
                        const ProgramFileTable* program_files = nullptr);

  // The store's operations, in this order. The installation machinery derives from the store
  // and supplies the file work; this base knows no installed file and installs nothing.
  virtual ~PackageStore();
  // Takes stock of the program files that are present and current.
  virtual void SetExistingFilesBitmap();
  // Installs the program part from its fetched packages.
  virtual uint32_t Extract();
  // Builds the virus database from its fetched packages.
  virtual uint32_t UpdateVirusDatabase();
  // Bytes of the program files of `components` that are not in place yet.
  virtual uint64_t ProgramBytesToInstall(const FileBitmap& components, SetupLog& log);

  FileBitmap installed_components{kComponentCount, false};
  // Bit n asks for part n; shared with the run state, never copied.
  FileBitmap& requested_parts() { return *requested_parts_; }
  const FileBitmap& requested_parts() const { return *requested_parts_; }
  FileBitmap packages_to_process{kPackageCount, false};
  FileBitmap updated_parts{kPartRecordCount, false};
  // Components whose packages a self-extracting set lacks.
  FileBitmap unavailable_components{kComponentCount, false};
  FileBitmap existing_files{kProgramFileCount, false};
  bool catalogue_loaded = false;
  bool forbidden = false;  // the catalogue forbids this build to update
  std::string package_directory;

  // Package files whose signatures this run has checked, by path, with what identified each:
  // the planning passes of one run ask about the same packages again and again, and a package
  // of the setup engine is megabytes to digest.
  struct CheckedPackage {
    int64_t modified = 0;
    uint64_t signed_length = 0;
    uint8_t signature[40] = {};
  };
  std::map<std::string, CheckedPackage> checked_packages;

  PartRecord parts[kPartRecordCount];
  std::array<std::unique_ptr<PkgInfo>, kPackageCount> package_infos;

  // The program files of `components` (empty without a program file table).
  FileBitmap ComponentFiles(const FileBitmap& components) const;
  const ProgramFileTable* program_files() const { return program_files_; }

 private:
  std::unique_ptr<FileBitmap> own_requested_parts_;  // only without a run
  FileBitmap* requested_parts_;
  const ProgramFileTable* program_files_;
};

// Clears in `needed` every file set in `existing` and logs the three counts; returns them
// (needed before, existing, needed after).
std::array<size_t, 3> FilterOutExistingFiles(FileBitmap& needed, const FileBitmap& existing,
                                             SetupLog& log);

}  // namespace vrq
