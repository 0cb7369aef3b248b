/*
 * Builds what the "UpdateSummary" section receives after a run and the readable summary made from
 * it. UpdateSummaryChanges reads the section as it stands and returns key/value pairs to write:
 * the error message, the accumulated parts and summed transfer counters. ReadUpdateSummary loads
 * the section into a record, and SummaryText turns that record and the current builds into text
 * through the string table. WithCrLf then normalises its line ends.
 */
#include "config/update_summary.h"

#include "base/file_bitmap.h"
#include "base/string_printf.h"
#include "network/text_helpers.h"
#include "packages/package_table.h"
#include "packages/part_record.h"
#include "ui/string_ids.h"

namespace vrq {
namespace {

// Only the first four part bits (program, vps, news, setup) are kept in the stored bit set.
constexpr int kSummaryParts = 4;

// The bit-set text of the four parts, as the package store writes its sets.
unsigned PartsFromText(const std::string& text) {
  FileBitmap parts(kSummaryParts, false);
  // Text that does not parse gives 0, so a damaged value asks for no parts.
  if (!parts.FromText(text)) return 0;
  unsigned bits = 0;
  for (int part = 0; part < kSummaryParts; ++part)
    if (parts.Test(part)) bits |= 1u << part;
  return bits;
}

std::string PartsToText(unsigned bits) {
  FileBitmap parts(kSummaryParts, false);
  for (int part = 0; part < kSummaryParts; ++part)
    if (bits & (1u << part)) parts.Set(part);
  return parts.ToText();
}

std::string Sum(const IniReader& ini, const char* key, int32_t add) {
  // The addend is converted to uint32_t, so a negative counter subtracts modulo 2^32; e.g. stored
  // 100 and add -30 gives "70".
  return StringPrintf("%u", ini.GetUnsigned(kUpdateSummarySection, key, 0) + static_cast<uint32_t>(add));
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement is never rescanned; e.g. "a\r\nb"
  // with "\r\n" to " " gives "a b".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// One format of the string table filled in; a missing string gives nothing.
template <typename... Args>
std::string Fill(const StringSource& text, int id, Args... args) {
  const std::string format = text(id);
  // A missing string table entry must not reach StringPrintf as a format, so it yields nothing.
  if (format.empty()) return std::string();
  return StringPrintf(format.c_str(), args...);
}

// The lines of one part: whether it is up to date, and its versions.
std::string PartLines(const StringSource& text, uint32_t old_build, int32_t current,
                      const std::string& old_text, const std::string& current_text,
                      bool only_when_changed, int heading) {
  // The stored build is widened to 64 bits, so an unknown current build of -1 never equals a
  // stored 4294967295, as it would if both were compared as uint32_t.
  const bool same = static_cast<int64_t>(old_build) == current;
  // Used for setup: an unchanged part then adds no lines at all.
  if (same && only_when_changed) return std::string();
  std::string lines = text(heading);
  if (same)
    return lines + text(IDS_SUMMARY_UP_TO_DATE) + Fill(text, IDS_SUMMARY_CURRENT, current_text.c_str());
  lines += text(IDS_SUMMARY_UPDATED);
  // A stored old build of 0, which is also what a missing key reads as, shows only the current
  // version instead of "previous to current".
  if (old_build != 0)
    return lines + Fill(text, IDS_SUMMARY_PREVIOUS, old_text.c_str(), current_text.c_str());
  return lines + Fill(text, IDS_SUMMARY_CURRENT, current_text.c_str());
}

}  // namespace

bool LeavesLastErrorMsg(uint32_t code) {
  switch (code) {
    case 0: case 145: case 1223: case 0x20000000: case 0x20000001: case 0x20000010:
    case 0x20000012:
      return true;
    default:
      return false;
  }
}

std::string SummaryIpText(bool mirror, int connection_mode) {
  if (mirror) return "Mirror";
  return connection_mode == 1 ? "%CURR_SERV_IP%" : "%CURR_SERV_IP%:%CURR_SERV_PORT%";
}

std::vector<std::pair<std::string, std::string>> UpdateSummaryChanges(const IniReader& ini,
                                                                      const UpdateSummaryRun& run) {
  std::vector<std::pair<std::string, std::string>> changes;
  // Any code outside the list overwrites the message; its CR LF pairs become blanks so that the
  // value stays on one line.
  if (!LeavesLastErrorMsg(run.code))
    changes.emplace_back("LastErrorMsg", ReplaceAll(run.error_message, "\r\n", " "));
  // Parts and counters are only recorded after success.
  if (run.code != 0) return changes;
  const unsigned wanted = PartsFromText(ini.GetString(kUpdateSummarySection, "PartsWanted", ""));
  // Parts accumulate across runs: stored bits OR this run's low four bits; e.g. stored 0001 and
  // run 1010 give 1011.
  changes.emplace_back("PartsWanted", PartsToText(wanted | (run.parts_wanted & 0xF)));
  // Transfer counters, server and IP are only touched for an internet run with a non-empty server
  // list; otherwise the previous values stay.
  if (run.inet && run.has_servers) {
    changes.emplace_back("DldFiles", Sum(ini, "DldFiles", run.files));
    changes.emplace_back("DldBytes", Sum(ini, "DldBytes", run.bytes));
    changes.emplace_back("DldTime", Sum(ini, "DldTime", run.milliseconds));
    changes.emplace_back("Server", run.server);
    changes.emplace_back("IP", run.ip);
  }
  return changes;
}

UpdateSummaryRecord ReadUpdateSummary(const IniReader& ini) {
  const char* s = kUpdateSummarySection;
  UpdateSummaryRecord record;
  record.last_error = ini.GetString(s, "LastErrorMsg", "");
  record.parts_wanted = PartsFromText(ini.GetString(s, "PartsWanted", ""));
  record.dld_files = ini.GetUnsigned(s, "DldFiles", 0);
  record.dld_bytes = ini.GetUnsigned(s, "DldBytes", 0);
  record.dld_time = ini.GetUnsigned(s, "DldTime", 0);
  record.server = ini.GetString(s, "Server", "");
  record.ip = ini.GetString(s, "IP", "");
  record.update_start_time = ini.GetUnsigned(s, "UpdateStartTime", 0);
  record.setup_old = ini.GetUnsigned(s, "SetupOld", 0);
  record.program_old = ini.GetUnsigned(s, "PrgOld", 0);
  record.vps_old = ini.GetUnsigned(s, "VPSOld", 0);
  return record;
}

std::string SummaryText(const UpdateSummaryRecord& record, const CurrentBuilds& current,
                        uint32_t now_ticks, const NumberStyle& numbers, const StringSource& text) {
  std::string out = text(IDS_SUMMARY_HEADING);
  if (!record.last_error.empty())
    out += Fill(text, IDS_SUMMARY_LAST_ERROR, record.last_error.c_str()) + "\r\n";
  if (record.update_start_time != 0)
    out += Fill(text, IDS_SUMMARY_TOTAL_TIME,
                DurationText((now_ticks - record.update_start_time) / 1000).c_str()) + "\r\n";

  // Builds are narrowed to int32_t for VersionText, so a current build of -1 passes through as -1.
  const auto version = [](int part, int64_t build) {
    return VersionText(part, static_cast<int32_t>(build), std::string());
  };
  // Bits 1, 2 and 8 select program, vps and setup; the news bit (4) adds no lines.
  if (record.parts_wanted & 1)
    out += PartLines(text, record.program_old, current.program,
                     version(kPartProgram, record.program_old), version(kPartProgram, current.program),
                     false, IDS_SUMMARY_PROGRAM);
  if (record.parts_wanted & 2)
    out += PartLines(text, record.vps_old, current.vps, version(kPartVps, record.vps_old),
                     version(kPartVps, current.vps), false, IDS_SUMMARY_VPS);
  // Setup is listed only when its build changed.
  if (record.parts_wanted & 8)
    out += PartLines(text, record.setup_old, current.setup,
                     version(kPartSetup, record.setup_old), version(kPartSetup, current.setup), true,
                     IDS_SUMMARY_SETUP);

  // The server block depends on a recorded IP; the other fields are shown even if empty.
  if (!record.ip.empty()) {
    out += "\r\n";
    out += Fill(text, IDS_SUMMARY_SERVER, record.server.c_str(), record.ip.c_str());
    out += Fill(text, IDS_SUMMARY_FILES, static_cast<int>(record.dld_files),
                KilobytesText(record.dld_bytes, numbers).c_str());
    out += Fill(text, IDS_SUMMARY_DOWNLOAD_TIME,
                DurationText(static_cast<uint32_t>((static_cast<uint64_t>(record.dld_time) + 1000) / 1000)).c_str());
  }
  return out;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  // One extra byte in sixteen is reserved for the CRs to be inserted, to limit reallocations.
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // The i == 0 test keeps a leading "\n" from reading text[-1].
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace vrq
