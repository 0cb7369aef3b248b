// One run of the setup engine, from its first log line to its return code: start, the
// single-instance lock, the dispatch of the operation and the finishing steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/message_variables.h"
#include "config/run_message_variables.h"
#include "config/run_summary.h"
#include "config/setup_settings.h"
#include "engine/run_process_environment.h"
#include "engine/run_state.h"
#include "engine/setup_process_pro.h"
#include "packages/package_store.h"
#include "update/program_installer.h"
#include "update/progress_display.h"
#include "network/downloader.h"
#include "network/storage_folder.h"
#include "network/syncer.h"

namespace vrq {

// The finish's transfer lines: the transport's files, bytes and milliseconds.
void LogTransferCounters(SetupLog& log, const Syncer& transport);

class SetupRun {
 public:
  // `program_files`: the program file table of this build (BuildProgramFileTable), or null.
  explicit SetupRun(SGW32P& state, const ProgramFileTable* program_files = nullptr)
      : state_(state), log_(state.log()), store_(state, program_files),
        settings_(state, store_), storage_(state),
        syncer_(progress_.Callback(), &log_) {
    expand_messages_ = RunMessageVariables(state_, syncer_, downloader_.servers());
    store_.set_progress(progress_.Callback());
  }

  // The transport's time-outs; the defaults unless a test build lowers them.
  void set_transfer_limits(const TransferLimits& limits) { syncer_.set_limits(limits); }

  // Carries out the operation that the arguments name and returns the run's code.
  uint32_t Execute(const std::string& process_arguments);

 private:
  // False when the run cannot go on; the result is then in the run state.
  bool Start(const std::string& process_arguments);
  void ReadInstalledVersion();
  void SetRunTitle();
  void CheckIfInstalled();
  // GetLocalHostIdentity on a temporary transport, into the run state and the log.
  void LearnLocalHostIdentity();
  // Hands the loaded connection settings and the storage folder to the run's transport, and
  // the server list settings to the downloader.
  void ConfigureTransport();
  // Each returns when the run goes on to the finish; the result is in the run state.
  void Operate();
  void ContinueInstalled();
  void CheckPushRequest();
  void ContinueNotInstalled();
  // "/getvpus": the packages a set for the selected components needs, into admin.ini.
  void ListPackagesToGet();
  void PrepareSourceAndRun();
  // The server list of the package source; false when none can be chosen.
  bool PrepareServers(const std::string& source_folder);
  // The installed build against this one: which maintenance operations the wizard offers.
  void OfferOperationsByBuild();
  void ShowProxyPage();
  void ShowVersion();
  // "/stopstat" writes summary.txt first; both show the summary window in the two modes
  // without a wizard.
  void ShowSummary();
  RunSummarySources SummarySources() const;
  void Finish();
  void WriteLogFiles();
  // Starts the silent removal of one Windows Installer product when it is installed.
  void RemoveInstallerProduct();

  void NotAvailableYet();

  SGW32P& state_;
  SetupLog& log_;
  // Plans the parts the command line asked for and installs the program files.
  ProgramInstaller store_;
  // Fills in the message variables of every text shown or stored, from the run's transport and
  // server list (set once both exist).
  MessageVariableExpander expand_messages_ = KeepMessageVariables;
  SetupSettings settings_;
  StorageFolder storage_;  // removed when the run object goes, after the finish
  // What the run shows of long work. The progress window arrives later; until then nothing
  // shows progress.
  NoProgressDisplay progress_;
  // The run's transport and the downloader that fetches through it and owns the server list.
  Syncer syncer_;
  Downloader downloader_{log_, syncer_};
  // The setup process and what it works with; it holds the instance lock.
  RunProcessEnvironment environment_{state_, store_, settings_, downloader_, syncer_, progress_};
  SetupProcessPro process_{state_, environment_};
  std::vector<std::string> arguments_;  // what the first pass left for the second
};

}  // namespace vrq
