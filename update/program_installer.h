// Installing the program part: the package store of a run that knows the installed files. It
// takes stock of the program files that are present and current, once per run, removes the
// files no selected component needs, and writes the missing or outdated ones out of the program
// packages, each package's files in one pass over its payload as it inflates, replacing files
// in use at the next restart of Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "network/transfer_progress.h"
#include "packages/package_store.h"
#include "packages/vpu_package.h"
#include "update/program_installer_stock.h"
#include "update/working_file.h"

namespace vrq {

class ProgramInstaller : public PackageStore {
 public:
  // `program_files`: the program file table of this build (null: no program files at all).
  ProgramInstaller(SGW32P& state, const ProgramFileTable* program_files);
  ~ProgramInstaller() override;

  // Where the installation reports its bytes and the file at hand.
  void set_progress(ProgressCallback progress) { progress_ = std::move(progress); }
  // How a full package's payload is read (StreamFullPackage unless a test counts the passes).
  using PackageReader = std::function<bool(const std::string& path, const PayloadSink& sink)>;
  void set_package_reader(PackageReader reader) { read_package_ = std::move(reader); }

  // Takes stock afresh; Extract takes it only when nothing has yet in this run.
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
  // What the stock-taking found of one row's installed file.
  struct InstalledFile {
    bool known = false;  // taken stock of, and not changed by this run since
    std::string path;
    bool exists = false;
    bool pending_in_windows = false;
    bool content_checked = false;  // `content_current` holds IsFileCurrent's answer
    bool content_current = false;
  };
  // A file to be written, decided before its bytes come by.
  struct PlannedFile {
    int file = 0;
    std::string destination;
    bool pending_in_windows = false;
  };
  using PayloadSource = std::function<bool(const PayloadSink& sink)>;

  // The folder listings and Windows' rename list of a new stock-taking.
  void StartStock();
  // Takes stock of every row of an allowed component, or only of those not known; selects the
  // components of present files. The number of present files.
  int TakeStock(bool only_unknown);
  // The run changed the file at `path`: what is known of it is asked afresh.
  void Changed(const std::string& path);
  bool Exists(const std::string& path);
  bool IsPendingInWindows(const std::string& path) const;
  // Decides whether row `file` is written: 0 with `skipped` when its file is in place already.
  uint32_t PlanFile(int file, PlannedFile* planned, bool* skipped);
  // Writes `files` out of the payload `source` hands on, in one pass; `package` names it in the
  // log. 0, or the first failure, which stops the pass and leaves no working file.
  uint32_t WriteFiles(const std::vector<PlannedFile>& files, const PayloadSource& source,
                      const char* package, int* installed);
  // The working file's content, checked against row `file`, with the row's times.
  uint32_t FinishWorkingFile(int file, WorkingFile& working);
  // Hands the closed working file to the move onto `destination`, now or at the restart.
  uint32_t PutInPlace(int file, const WorkingFile& working, const std::string& destination,
                      bool pending_in_windows);
  void Progress(int code, int64_t value, const std::string& text) const;

  SGW32P& state_;
  SetupLog& log_;
  ProgressCallback progress_;
  PackageReader read_package_;
  bool stock_taken_ = false;
  std::vector<InstalledFile> stock_;  // by row
  std::unique_ptr<FolderNames> names_;
  std::unique_ptr<WindowsPendingRenames> windows_renames_;
};

// True for a missing file; otherwise clears its attributes and tries to open it for writing
// without sharing, which fails while another program has it open.
bool IsFileWritable(SetupLog& log, const std::string& path);

}  // namespace vrq
