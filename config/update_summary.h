// The update summary: the section "UpdateSummary" of setup.ini, which accumulates across runs
// what updates asked for, fetched and where from, and the last error, and the readable text
// "summary.txt" made from it. What to write and the text are built here, portably; the run
// writes them (config/update_summary_win.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/ini_reader.h"
#include "config/message_variables.h"

namespace vrq {

constexpr char kUpdateSummarySection[] = "UpdateSummary";

// The codes after which LastErrorMsg stays as it is: success, the done codes, cancel, a
// restart awaited and the engine replaced.
bool LeavesLastErrorMsg(uint32_t code);

// What a run ends with, as the section is told of it.
struct UpdateSummaryRun {
  uint32_t code = 0;             // before 0 became "something done" or "nothing done"
  std::string error_message;     // the code's message with its variables expanded
  unsigned parts_wanted = 0;     // bit n asks for part n: program 1, vps 2, news 4, setup 8
  bool inet = false;
  bool has_servers = false;      // the server list is not empty
  int32_t files = 0;             // this run's transfer counters
  int32_t bytes = 0;
  int32_t milliseconds = 0;
  std::string server;            // "%CURR_SERV_NAME%" expanded
  std::string ip;                // SummaryIpText expanded
};

// "Mirror" for a mirror; else the address, with ":port" unless the system's connection
// settings (mode 1) are in use. Variables not yet expanded.
std::string SummaryIpText(bool mirror, int connection_mode);

// The keys to write, in order, given the section as it stands.
std::vector<std::pair<std::string, std::string>> UpdateSummaryChanges(const IniReader& setup_ini,
                                                                      const UpdateSummaryRun& run);

// The section as the summary text reads it; missing keys read as empty and 0.
struct UpdateSummaryRecord {
  std::string last_error;
  unsigned parts_wanted = 0;
  uint32_t dld_files = 0, dld_bytes = 0, dld_time = 0;
  std::string server;
  std::string ip;
  uint32_t update_start_time = 0;
  uint32_t setup_old = 0, program_old = 0, vps_old = 0;
};
UpdateSummaryRecord ReadUpdateSummary(const IniReader& setup_ini);

// The builds installed now, -1 when unknown.
struct CurrentBuilds {
  int32_t program = -1, vps = -1, setup = -1;
};

// A text of the run language's string table.
using StringSource = std::function<std::string(int id)>;

// The summary text before its variables are expanded and its line ends made CR LF.
// `now_ticks`: the tick count now, against the record's start tick.
std::string SummaryText(const UpdateSummaryRecord& record, const CurrentBuilds& current,
                        uint32_t now_ticks, const NumberStyle& numbers, const StringSource& text);

// Every "\n" becomes "\r\n"; a "\r\n" already there stays as it is, so that the blank lines
// the text carries as "\r\n" do not end in a stray CR.
std::string WithCrLf(const std::string& text);

}  // namespace vrq
