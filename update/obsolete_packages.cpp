#include "update/obsolete_packages.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <vector>

#include "base/file_listing.h"
#include "base/path_join.h"

namespace vrq {
namespace {

const char* const kEarlierPrefixes[] = {"mcor", "core", "skin", "f405", "h405", "f409", "h409",
                                        "f40A", "h40A", "f410", "h410", "pro_", "n405", "n409",
                                        "keri", "setu", "seti", "vps_", "vpsm"};

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void Delete(const std::string& folder, const std::string& name, SetupLog& log) {
  // A file that cannot go now is found again by the next run's cleaning.
  if (std::remove(JoinFilePath(folder, name).c_str()) == 0)
    log.Log(lvl::vrb, cat::package, "Removed obsolete file %s", name.c_str());
}

}  // namespace

void DeleteObsoletePackages(const std::string& folder, const std::string& name, uint32_t version,
                            SetupLog& log) {
  const std::string prefix = name + "-";
  for (const std::string& match : ListFiles(folder, prefix, ".vpu")) {
    // strtol's reading: no leading digit reads as 0, an overflow as the largest long (of the
    // 32-bit product, on every platform alike); a negative number is no older version.
    long found = std::strtol(match.c_str() + prefix.size(), nullptr, 16);
    if (found > 0x7FFFFFFFL) found = 0x7FFFFFFFL;
    if (found >= 0 && static_cast<unsigned long>(found) < version) Delete(folder, match, log);
  }
}

bool IsEarlierSchemeName(const std::string& name) {
  if (name.size() < 16 || strncasecmp(name.c_str() + 12, ".vpu", 4) != 0) return false;
  for (size_t i = 4; i < 12; ++i)
    if (!IsHexDigit(name[i])) return false;
  return true;
}

bool IsRebuildLeftoverName(const std::string& name) {
  const size_t end = name.size();
  if (end < 11 || strncasecmp(name.c_str() + end - 4, ".old", 4) != 0) return false;
  size_t digits = end - 4;
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  const size_t count = end - 4 - digits;
  if (count == 0 || count > 2 || name[digits] == '0' || digits < 5 ||
      strncasecmp(name.c_str() + digits - 5, ".vpu.", 5) != 0)
    return false;
  return std::atoi(name.c_str() + digits) <= 64;
}

void DeleteLeftoverRebuildFiles(const std::string& folder, SetupLog& log) {
  for (const std::string& match : ListFiles(folder, "", ".old"))
    if (IsRebuildLeftoverName(match)) Delete(folder, match, log);
}

void DeleteEarlierNamingScheme(const std::string& folder, SetupLog& log) {
  if (std::remove(JoinFilePath(folder, "packages.vpu").c_str()) == 0)
    log.Log(lvl::vrb, cat::package, "Removed obsolete file packages.vpu");
  // One listing for all the prefixes: each is four characters, so a name has at most one, and
  // going through them in turn deletes in the same order as a listing per prefix would.
  const std::vector<std::string> packages = ListFiles(folder, "", ".vpu");
  for (const char* prefix : kEarlierPrefixes)
    for (const std::string& match : packages)
      if (NameHasEnds(match, prefix, ".vpu") && IsEarlierSchemeName(match))
        Delete(folder, match, log);
}

}  // namespace vrq
