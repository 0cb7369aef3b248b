#include "config/setup_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/byte_stream.h"
#include "base/errno_win32.h"
#include "base/rename_over.h"

namespace vrq {
namespace {

const char* const kLevelShortNames[] = {"min", "nrm", "vrb", "dbg"};
const char* const kLevelNames[] = {"Minimal", "Normal", "Verbose", "Debug"};
const char* const kCategoryNames[] = {"general", "file", "registry", "ini",
                                      "system",  "package", "internet"};
const char* const kCategoryShortNames[] = {"gen", "fil", "reg", "ini", "sys", "pkg", "int"};

template <size_t N>
const char* NameOrUnknown(const char* const (&names)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? names[index] : "???";
}

// Length of a text-format prefix ("hh:mm:ss lvl/cat  "): the distance from a line's start to
// the text that the trimming looks for.
constexpr size_t kTextPrefixLength = 18;
constexpr char kStartedMarker[] = "Started:";

std::tm LocalTime(uint32_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
#if defined(_WIN32)
  localtime_s(&parts, &t);
#else
  localtime_r(&t, &parts);
#endif
  return parts;
}

uint32_t SystemClock() { return static_cast<uint32_t>(std::time(nullptr)); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string LinePrefix(const LogEntry& entry, int format) {
  std::tm t = LocalTime(entry.time);
  if (format == kLogFormatText)
    return StringPrintf("%02d:%02d:%02d %s/%s  ", t.tm_hour, t.tm_min, t.tm_sec,
                        LogLevelShortName(entry.level), LogCategoryShortName(entry.category));
  return StringPrintf("%02d.%02d.%4d\t%02d:%02d:%02d.000\t%d\t%s\t", t.tm_mday, t.tm_mon + 1,
                      t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                      static_cast<int>(entry.time), LogCategoryName(entry.category));
}

// The file's length once the append is flushed, in 64 bits: the runtime's ftell answers in a
// long, which on Windows stops at 2 GiB.
int64_t FileLength(std::FILE* file) {
#if defined(_WIN32)
  return _lseeki64(_fileno(file), 0, SEEK_END);
#else
  return lseek(fileno(file), 0, SEEK_END);
#endif
}

// Trimming reads the file in blocks: a log may be larger than the memory of the process.
constexpr size_t kTrimBlock = 0x10000;

// Offset of the first "Started:" at or after `from`, or -1 (also when the file cannot be read).
int64_t FindMarker(FileStream& file, int64_t from) {
  constexpr size_t kMarkerLength = sizeof kStartedMarker - 1;
  std::string block;
  for (int64_t at = from; at < file.Size();) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kTrimBlock, file.Size() - at));
    block.resize(want);
    size_t got = 0;
    if (!file.Seek(at, kSeekSet) || !file.Read(&block[0], want, &got) || got != want) return -1;
    const size_t found = block.find(kStartedMarker);
    if (found != std::string::npos) return at + static_cast<int64_t>(found);
    if (want < kTrimBlock) break;
    at += static_cast<int64_t>(want - (kMarkerLength - 1));  // a marker across two blocks
  }
  return -1;
}

// Start of the line whose text begins with "Started:", searching from `from`; -1 if none.
int64_t FindRunStart(FileStream& file, int64_t from) {
  const int64_t found = FindMarker(file, from);
  return found < static_cast<int64_t>(kTextPrefixLength) ? -1 : found - static_cast<int64_t>(kTextPrefixLength);
}

bool CopyRange(FileStream& in, int64_t from, int64_t end, FileStream& out) {
  std::vector<char> block(kTrimBlock);
  if (!in.Seek(from, kSeekSet)) return false;
  for (int64_t left = end - from; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, kTrimBlock));
    size_t got = 0, put = 0;
    if (!in.Read(block.data(), want, &got) || got != want || !out.Write(block.data(), want, &put)) return false;
    left -= static_cast<int64_t>(want);
  }
  return true;
}

}  // namespace

const char* LogLevelShortName(int level) { return NameOrUnknown(kLevelShortNames, level); }
const char* LogLevelName(int level) { return NameOrUnknown(kLevelNames, level); }
const char* LogCategoryName(int category) { return NameOrUnknown(kCategoryNames, category); }
const char* LogCategoryShortName(int category) {
  return NameOrUnknown(kCategoryShortNames, category);
}

SetupLog::SetupLog() : clock_(SystemClock) {}

void SetupLog::Log(int level, int category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(level, category, format, args);
  va_end(args);
}

void SetupLog::LogV(int level, int category, const char* format, va_list args) {
  std::string text = StringPrintfV(format, args);
  if (text.size() > kMaxLineChars) text.resize(kMaxLineChars);
  AddEntry(level, category, std::move(text));
}

void SetupLog::LogJoined(int level, int category, const char* prefix, const std::string& text) {
  Log(level, category, "%s%s", prefix, text.c_str());
}

void SetupLog::AddEntry(int level, int category, std::string text) {
  entries_.push_back(LogEntry{clock_(), category, level, std::move(text)});
  if (!continuous_on_) return;
  if (++flush_counter_ > flush_interval_) {
    flush_counter_ = 0;
    SaveTo(continuous_path_, continuous_level_, continuous_format_);
    entries_.clear();
  }
}

uint32_t SetupLog::SaveTo(const std::string& path, int max_level, int format) {
  File file(std::fopen(path.c_str(), "a+b"));
  if (!file) return Win32ErrorFromErrno(errno);
  std::fseek(file.get(), 0, SEEK_END);

  std::string out;
  for (const LogEntry& entry : entries_) {
    if (entry.level > max_level) continue;
    if (format != kLogFormatText && format != kLogFormatTab) continue;
    out += LinePrefix(entry, format);
    out += entry.text;
    out += "\r\n";
  }
  // Runs written at once are separated by a blank line; continuous writing has no run ends.
  if (!continuous_on_) out += "\r\n\r\n";

  bool written = std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
  if (std::fflush(file.get()) != 0) written = false;
  int write_errno = errno;
  const int64_t length = FileLength(file.get());
  file.reset();
  if (!written) return Win32ErrorFromErrno(write_errno);

  if (format == kLogFormatText && length > static_cast<int64_t>(max_size_)) TrimTextFile(path);
  return 0;
}

// Keeps the first run recorded in the file and the latest runs that start within the last
// MinSize bytes; the runs between are dropped. The trimmed log is written beside the file and
// takes its place only when whole, so a failure at any point leaves the untrimmed log.
void SetupLog::TrimTextFile(const std::string& path) const {
  FileStream in;
  if (!in.OpenRead(path)) return;
  const int64_t length = in.Size();
  const int64_t second_run = FindRunStart(in, kTextPrefixLength + 2);
  if (second_run < 0) return;
  const int64_t recent_runs = FindRunStart(in, std::max<int64_t>(second_run, length - min_size_));
  if (recent_runs < 0) return;

  const std::string trimmed = path + ".trim";
  FileStream out;
  if (!out.Create(trimmed)) return;
  bool whole = CopyRange(in, 0, second_run, out) && CopyRange(in, recent_runs, length, out);
  whole = out.Close() && whole;
  in.Close();  // Windows renames no file that is open
  if (!whole || !RenameOver(trimmed, path)) std::remove(trimmed.c_str());
}

void SetupLog::StartContinuous(const std::string& path, int level, int format,
                               int flush_interval) {
  continuous_path_ = path;
  continuous_level_ = level;
  continuous_format_ = format;
  flush_interval_ = flush_interval;
  flush_counter_ = static_cast<int>(entries_.size());
  continuous_on_ = true;
}

void SetupLog::LogDateLine(const char* label) {
  std::tm t = LocalTime(clock_());
  Log(lvl::min, cat::general, "%s: %02d.%02d.%04d, %02d:%02d:%02d", label, t.tm_mday,
      t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

void SetupLog::LogStarted() {
  entries_.clear();
  LogDateLine("Started");
}

void SetupLog::LogStopped() {
  // In continuous mode this makes the Stopped line and everything still buffered reach the file.
  flush_interval_ = 0;
  LogDateLine("Stopped");
}

std::string SetupLog::RenderRtf(int max_level, unsigned shown_categories) const {
  std::string out =
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}"
      "{\\colortbl ;\\red0\\green0\\blue0;\\red0\\green0\\blue128;\\red0\\green128\\blue0;"
      "\\red128\\green0\\blue0;}"
      "\\viewkind4\\f0\\fs20";
  for (const LogEntry& entry : entries_) {
    if (entry.category < 0 || entry.category > 31) continue;
    if (!(shown_categories & (1u << entry.category))) continue;
    if (entry.level > max_level) continue;
    std::tm t = LocalTime(entry.time);
    out += StringPrintf("\\cf1 %02d.%02d.%4d %02d:%02d:%02d %s: ", t.tm_mday, t.tm_mon + 1,
                        t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                        LogCategoryName(entry.category));
    out += "\\b";
    switch (entry.level) {
      case lvl::nrm: out += "\\cf2"; break;
      case lvl::vrb: out += "\\cf3"; break;
      case lvl::dbg: out += "\\cf4"; break;
      default: out += "\\cf1"; break;
    }
    out += ' ';
    for (char c : entry.text) {
      if (c == '\\') out += '\\';
      out += c;
    }
    out += "\\b0\\par";
  }
  return out;
}

}  // namespace vrq
