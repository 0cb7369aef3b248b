// What one stock-taking of the installed program files reads once instead of once per file:
// the names in each program folder and Windows' list of restart-time renames. Each lookup of a
// name that is not there costs a search of its whole folder (under Wine a read of the folder),
// and a stock-taking asks about every program file and its ".sum" beside it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/run_state.h"

namespace vrq {

// The file names of the folders asked about, each folder listed at its first question.
class FolderNames {
 public:
  // Whether `path` names a file (not a folder), as FileExists would say. A folder that cannot
  // be listed, and a path the run has changed, are looked up afresh each time.
  bool Exists(const std::string& path);
  // The run created, replaced or removed `path`: its listing no longer tells.
  void Changed(const std::string& path);
  // Listings taken so far.
  int listings() const { return static_cast<int>(folders_.size()); }

 private:
  struct Folder {
    bool listed = false;
    bool missing = false;  // not listed: no such folder (nothing is there), else unreadable
    std::set<std::string> names;  // long and short names, folded
  };
  std::map<std::string, Folder> folders_;  // by folded folder path
  std::set<std::string> changed_;          // folded paths
};

// Windows' own list of restart-time moves and deletions, read once: IsPendingRename(state,
// path, true) for each path, asking the system again only for paths whose name the list may
// hold (the same name, or a short name with a "~").
class WindowsPendingRenames {
 public:
  explicit WindowsPendingRenames(const SGW32P& state);
  bool IsPending(const std::string& path) const;

 private:
  const SGW32P& state_;
  bool ask_always_ = false;
  std::vector<std::string> names_;  // the last parts of the listed sources, in capitals
};

}  // namespace vrq
