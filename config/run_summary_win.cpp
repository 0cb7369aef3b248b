/*
 * Records how a run ended and turns that record into a readable file. WriteUpdateSummary gathers
 * the run's code, error text, wanted parts, download source and transfer counts into an
 * UpdateSummaryRun, then writes to setup.ini the changes that UpdateSummaryChanges derives, in one
 * write. WriteSummaryText later reads that section back, adds the installed builds, expands
 * variables, makes line ends CRLF and writes the result to summary.txt. Both find their files
 * through %SETUPPATH%.
 */
#include "config/run_summary.h"

#include <windows.h>

#include "config/ini_file.h"
#include "config/path_variables.h"
#include "config/run_message_variables.h"
#include "config/update_summary.h"
#include "network/error_codes.h"
#include "system/handles.h"
#include "ui/string_table.h"

namespace vrq {
namespace {

IniFile SetupIni(const SGW32P& state) { return IniFile(ExpandPath(state, "%SETUPPATH%", "setup.ini")); }

// Packs the wanted parts into a mask with bit n for part n; for example, parts 0 and 2 wanted give
// binary 101, which is 5.
unsigned WantedPartBits(const SGW32P& state) {
  unsigned bits = 0;
  for (int part = 0; part < kPartCount; ++part)
    if (state.m_partsWanted.Test(part)) bits |= 1u << part;
  return bits;
}

}  // namespace

uint32_t WriteUpdateSummary(const RunSummarySources& run, uint32_t code) {
  const SGW32P& state = run.state;
  UpdateSummaryRun facts;
  facts.code = code;
  // Error text is filled only for codes that do not leave the last error message in place; the
  // lookup receives the expander, and its result is expanded once more.
  if (!LeavesLastErrorMsg(code))
    facts.error_message = run.expand(ErrorMessageText(code, state.m_wLanguage, run.expand));
  facts.parts_wanted = WantedPartBits(state);
  facts.inet = state.DldSrc == kDldSrcInet;
  facts.has_servers = run.servers.TotalServerCount() > 0;
  facts.files = run.transport.files();
  facts.bytes = run.transport.bytes();
  facts.milliseconds = run.transport.milliseconds();
  // Server name and address are recorded only for a successful Internet run with at least one
  // server defined.
  if (code == 0 && facts.inet && facts.has_servers) {
    facts.server = run.expand("%CURR_SERV_NAME%");
    facts.ip = run.expand(SummaryIpText(run.servers.current_kind() == kServersMirror,
                                        run.transport.mode()));
  }
  const IniFile ini = SetupIni(state);
  std::vector<IniChange> changes;
  for (const auto& change : UpdateSummaryChanges(ini, facts))
    changes.push_back({kUpdateSummarySection, change.first, change.second});
  // With no changes, setup.ini is not touched and the call reports success.
  if (changes.empty()) return 0;
  return ini.Write(changes);
}

std::string SummaryTextPath(const SGW32P& state) { return ExpandPath(state, "%SETUPPATH%", "summary.txt"); }

uint32_t WriteSummaryText(const RunSummarySources& run) {
  const SGW32P& state = run.state;
  CurrentBuilds current;
  current.program = run.store.parts[kPartProgram].installed_version;
  current.vps = run.store.parts[kPartVps].installed_version;
  current.setup = run.store.parts[kPartSetup].installed_version;
  const LangId language = state.m_wLanguage;
  const std::string text =
      SummaryText(ReadUpdateSummary(SetupIni(state)), current, GetTickCount(), UserNumberStyle(),
                  [language](int id) { return LoadRunString(id, language); });
  // Variables are expanded after the text is built; line ends are made CRLF last.
  const std::string content = WithCrLf(run.expand(text));

  // CREATE_ALWAYS truncates an existing summary, and share mode 0 keeps others out until the
  // handle closes.
  ScopedHandle file(CreateFileA(SummaryTextPath(state).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError();
  DWORD written = 0;
  if (!WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr))
    return GetLastError();
  // A short write with no API error is reported as ERROR_WRITE_FAULT.
  return written == content.size() ? 0 : ERROR_WRITE_FAULT;
}

}  // namespace vrq
