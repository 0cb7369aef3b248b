// A scratch folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <vector>

namespace vrq {
namespace test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The folder joined with a name, with the platform's separator.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

std::string ReadWholeFile(const std::string& path);
// False when the file could not be written whole.
bool WriteWholeFile(const std::string& path, const std::string& content);
bool PathExists(const std::string& path);
// The files in `folder` a rebuild keeps an old payload in ("<package>.<number>.old"), sorted:
// none may outlive the rebuild.
std::vector<std::string> TemporaryRebuildFiles(const std::string& folder);

// Local time is part of every log line: tests pin it to UTC.
void PinTimeZoneToUtc();

}  // namespace test
}  // namespace vrq
