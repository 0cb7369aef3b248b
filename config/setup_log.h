// The setup engine's log: one in-memory buffer of timed, levelled and categorised lines,
// written to files in a text or tab format (optionally continuously) and rendered as rich
// text for the log viewer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/string_printf.h"

namespace vrq {

// Levels: higher is more detailed.
namespace lvl {
enum : int { min = 0, nrm = 1, vrb = 2, dbg = 3 };
}

// Categories.
namespace cat {
enum : int { general = 0, file = 1, registry = 2, ini = 3, system = 4, package = 5, internet = 6 };
}

enum LogFormat : int { kLogFormatText = 0, kLogFormatTab = 1 };

const char* LogLevelShortName(int level);   // "min" ... "dbg", else "???"
const char* LogLevelName(int level);        // "Minimal" ... "Debug", else "???"
const char* LogCategoryName(int category);  // "general" ... "internet", else "???"
const char* LogCategoryShortName(int category);  // "gen" ... "int", else "???"

struct LogEntry {
  uint32_t time;  // seconds since 1970, taken when the entry was added
  int category;
  int level;
  std::string text;
};

// A set of categories for the viewer: bit c stands for category c.
constexpr unsigned kAllLogCategories = 0x7F;

class SetupLog {
 public:
  static constexpr size_t kMaxLineChars = 32767;
  static constexpr uint32_t kNoSizeLimit = 0xFFFFFFFFu;
  static constexpr uint32_t kDefaultMinSize = 102400;

  SetupLog();

  void Log(int level, int category, const char* format, ...) VRQ_PRINTF_FORMAT(4, 5);
  void LogV(int level, int category, const char* format, va_list args);
  // Logs prefix and text joined, as for "Executing:" followed by a command.
  void LogJoined(int level, int category, const char* prefix, const std::string& text);
  void AddEntry(int level, int category, std::string text);

  // Appends the buffered entries up to max_level to the file; returns 0 or a Windows error code.
  uint32_t SaveTo(const std::string& path, int max_level, int format);
  void StartContinuous(const std::string& path, int level, int format, int flush_interval);
  bool continuous() const { return continuous_on_; }
  const std::string& continuous_path() const { return continuous_path_; }

  void LogStarted();
  void LogStopped();

  std::string RenderRtf(int max_level, unsigned shown_categories) const;

  const std::vector<LogEntry>& entries() const { return entries_; }

  uint32_t max_size() const { return max_size_; }
  uint32_t min_size() const { return min_size_; }
  void set_max_size(uint32_t bytes) { max_size_ = bytes; }
  void set_min_size(uint32_t bytes) { min_size_ = bytes; }

  // Tests pin the clock; the default reads the system time.
  void set_clock(std::function<uint32_t()> clock) { clock_ = std::move(clock); }

 private:
  void TrimTextFile(const std::string& path) const;
  void LogDateLine(const char* label);

  std::vector<LogEntry> entries_;
  uint32_t max_size_ = kNoSizeLimit;
  uint32_t min_size_ = kDefaultMinSize;

  bool continuous_on_ = false;
  std::string continuous_path_;
  int continuous_level_ = lvl::dbg;
  int continuous_format_ = kLogFormatText;
  int flush_interval_ = 1;
  int flush_counter_ = 0;

  std::function<uint32_t()> clock_;
};

}  // namespace vrq
