// The machine's restart-time renames (PendingFileRenameOperations), read for tests and put back
// as they were when the test ends.
#pragma once

#include <string>
#include <vector>

namespace vrq {
namespace test {

class PendingRenames {
 public:
  PendingRenames();
  ~PendingRenames();
  PendingRenames(const PendingRenames&) = delete;
  PendingRenames& operator=(const PendingRenames&) = delete;

  // The paths to be deleted or moved, in upper case and in order ("\??\" and all).
  std::vector<std::string> Sources() const;
  // Those that lie at or below the folder, given in its long or short form.
  std::vector<std::string> SourcesAtOrBelow(const std::string& folder) const;
  // Leaves the value as it is now when the test ends (after a restart did the work).
  void Keep() { restore_ = false; }

 private:
  std::vector<char> saved_;
  bool present_ = false;
  bool restore_ = true;
};

std::string UpperCase(std::string text);
// The short form of an existing path; the path itself when there is none.
std::string ShortPathOf(const std::string& path);

}  // namespace test
}  // namespace vrq
