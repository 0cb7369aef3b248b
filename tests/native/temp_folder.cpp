/*
 * Gives each test a scratch folder under the system's temporary directory, which is deleted with
 * everything in it when the TempFolder is destroyed. Alongside it are helpers that read and write
 * whole files in binary, list the "*.old" files a rebuild leaves in a folder, and set the
 * process's time zone to UTC. The file helpers report failure only through an empty result or a
 * false return, never by throwing.
 */
#include "tests/native/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#if defined(_WIN32)
#include <process.h>
#define CurrentProcessId _getpid
#else
#include <unistd.h>
#define CurrentProcessId getpid
#endif

namespace fs = std::filesystem;

namespace vrq {
namespace test {

TempFolder::TempFolder() {
  // Test programs run side by side in one machine: the process number keeps their folders apart.
  static std::atomic<int> counter{0};
  // The name joins the process number, this process's running count and a random_device draw. Two
  // folders in one process differ by the count, and folders of programs running side by side
  // differ by the process number.
  std::ostringstream name;
  name << "vrq-test-" << CurrentProcessId() << "-" << counter++ << "-" << std::random_device{}();
  fs::path folder = fs::temp_directory_path() / name.str();
  // create_directories also succeeds when the folder already exists, so distinct names are what
  // keeps tests apart.
  fs::create_directories(folder);
  path_ = folder.string();
}

TempFolder::~TempFolder() {
  // The error_code overload keeps the destructor from throwing; anything that cannot be removed is
  // simply left behind.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempFolder::File(const std::string& name) const { return (fs::path(path_) / name).string(); }

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A missing or unreadable file gives an empty string rather than an error, so callers cannot
  // tell it from an empty file.
  content << in.rdbuf();
  return content.str();
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing before checking flushes the buffered bytes, so a failure that only shows up on the
  // final write is still reported.
  out.close();
  return !out.fail();
}

bool PathExists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> TemporaryRebuildFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The length test excludes a file named just ".old", and the match is case-sensitive.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0) names.push_back(name);
  }
  // directory_iterator has no fixed order; sorting makes the result comparable with an expected
  // vector.
  std::sort(names.begin(), names.end());
  return names;
}

void PinTimeZoneToUtc() {
#if defined(_WIN32)
  _putenv("TZ=UTC0");
  _tzset();
#else
  // "UTC0" is the POSIX form for a zone named UTC at offset zero; tzset makes later local-time
  // calls read it.
  setenv("TZ", "UTC0", 1);
  tzset();
#endif
}

}  // namespace test
}  // namespace vrq
