// Installing the program part: the package store of a run that knows the installed files. It
// takes stock of the program files that are present and current, removes the files no selected
// component needs, and writes the missing or outdated ones out of the program packages,
// replacing files in use at the next restart of Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "network/transfer_progress.h"
#include "packages/package_store.h"
#include "update/working_file.h"

namespace vrq {

class ProgramInstaller : public PackageStore {
 public:
  // `program_files`: the program file table of this build (null: no program files at all).
  ProgramInstaller(SGW32P& state, const ProgramFileTable* program_files);

  // Where the installation reports its bytes and the file at hand.
  void set_progress(ProgressCallback progress) { progress_ = std::move(progress); }

  void SetExistingFilesBitmap() override;
  uint32_t Extract() override;
  // "400.vps" from the fetched vps and vpsm packages, announced to the resident protection.
  uint32_t UpdateVirusDatabase() override;

  // Whether the installed file at `path` has row `file`'s content, or a signed hot fix vouches
  // for it (a ".sum" that does not is deleted).
  bool IsFileCurrent(const std::string& path, int file);
  // Whether the installed file's version is at least the row's.
  bool IsFileVersionCurrent(int file);
  // Writes row `file` out of its package's `payload` into a working file beside its place,
  // checks it against the table and puts it in place, unless the file there is current already
  // (then nothing is written). 0, kSetupPackageBroken for content that is not the table's, or
  // the error; a failure leaves no working file.
  uint32_t InstallFile(int file, const std::vector<uint8_t>& payload);

  // The row's installed path: its folder expanded, then its name, which must stay inside that
  // folder: no separators, drives or dots. 0, or 123 for a name that would leave it.
  uint32_t InstalledPath(int file, std::string* path) const;

 private:
  bool IsPresent(const std::string& path) const;
  // InstallFile, telling whether the file in place was current already.
  uint32_t InstallOne(int file, const std::vector<uint8_t>& payload, bool* skipped);
  // The working file's content, checked against row `file`, with the row's times.
  uint32_t WriteWorkingFile(int file, const std::vector<uint8_t>& payload, WorkingFile& working);
  // Hands the closed working file to the move onto `destination`, now or at the restart.
  uint32_t PutInPlace(int file, const WorkingFile& working, const std::string& destination,
                      bool pending_in_windows);
  void Progress(int code, int64_t value, const std::string& text) const;

  SGW32P& state_;
  SetupLog& log_;
  ProgressCallback progress_;
};

// True for a missing file; otherwise clears its attributes and tries to open it for writing
// without sharing, which fails while another program has it open.
bool IsFileWritable(SetupLog& log, const std::string& path);

}  // namespace vrq
