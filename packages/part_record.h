// The four versioned parts of the product and what the engine knows of each: the installed
// part-information package and the latest one the catalogue names.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

enum : int { kPartProgram = 0, kPartVps = 1, kPartNews = 2, kPartSetup = 3 };
constexpr int kPartRecordCount = 4;

// "program", "vps", "news", "setup"; "npd" for 4; else "???".
const char* PartTypeName(int part);

struct PartRecord {
  int type = kPartProgram;
  std::string installed_name;
  int32_t installed_version = -1;
  int32_t version_at_start = -1;
  std::string latest_name;
  int32_t latest_version = -1;
  uint32_t latest_length = 0;      // exact size of the latest part-information package file
  uint8_t latest_signature[40] = {};  // the signature field that file must carry
  uint32_t latest_time = 0;

  // The settings value "name-hexversion": split at the first dash (no dash: version -1).
  void SetInstalledFromSetting(const std::string& value);
  // "name-hexversion", or empty when the name or the version is not known.
  std::string InstalledSetting() const;
  std::string LatestSetting() const;
  // Back to knowing no latest version: what a catalogue about to be read says is all there is.
  void ForgetLatest();
  // Whether the catalogue names a latest version of the part at all: a catalogue may leave a
  // part out (one that carries only the database, say).
  bool HasLatest() const { return !latest_name.empty() && latest_version >= 0; }
  // A latest version below the installed one: an older catalogue, genuinely signed, replayed.
  // Versions only grow, so it is never a version to go to.
  bool LatestIsOlderThanInstalled() const {
    return installed_version >= 0 && latest_version < installed_version;
  }
  // Whether the catalogue offers a version to go to: an unknown installed one, or a newer one.
  bool LatestIsNewer() const {
    return HasLatest() && (installed_version < 0 || latest_version > installed_version);
  }
};

// Splits "name-hexversion" at the first dash; no dash gives version -1.
void SplitPartSetting(const std::string& value, std::string* name, int32_t* version);

}  // namespace vrq
