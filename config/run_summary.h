// The run's update summary steps: the section "UpdateSummary" of setup.ini written at the end
// of a run, and "summary.txt" in "%SETUPPATH%" made from it. Windows only
// (config/run_summary_win.cpp); what is written is built in config/update_summary.h.
#pragma once

#include <cstdint>
#include <string>

#include "config/message_variables.h"
#include "engine/run_state.h"
#include "network/server_definitions.h"
#include "network/syncer.h"
#include "packages/package_store.h"

namespace vrq {

// What the summary is made of; every member must outlive the calls.
struct RunSummarySources {
  const SGW32P& state;
  const Syncer& transport;
  const ServerDefinitions& servers;
  const PackageStore& store;
  MessageVariableExpander expand;
};

// Tells the section how the run ended (`code` before 0 becomes a done code), in one replacement
// of setup.ini. 0, or the error that kept the file as it was; the run goes on either way.
uint32_t WriteUpdateSummary(const RunSummarySources& run, uint32_t code);

std::string SummaryTextPath(const SGW32P& state);

// Writes "summary.txt" from the section: 0 or the error that kept it from being written.
uint32_t WriteSummaryText(const RunSummarySources& run);

}  // namespace vrq
