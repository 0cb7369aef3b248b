// Keeping the setup folder free of superseded package files: older versions of a package once
// a newer one is in place, and the files of the naming scheme that came before the current one.
#pragma once

#include <cstdint>
#include <string>

#include "config/setup_log.h"

namespace vrq {

// Deletes every "<name>-*.vpu" in `folder` whose text after "<name>-" reads (as strtol reads
// base 16) below `version`, logging "Removed obsolete file %s". Differences ("name-b-a.vpu")
// read as their first version and go with the full packages they came from.
void DeleteObsoletePackages(const std::string& folder, const std::string& name, uint32_t version,
                            SetupLog& log);

// Deletes "packages.vpu" and every "<prefix>XXXXXXXX.vpu" of the earlier scheme's prefixes:
// eight hexadecimal digits after the four-character prefix, then ".vpu" in any case.
void DeleteEarlierNamingScheme(const std::string& folder, SetupLog& log);

// Deletes what killed rebuilds left: the old payload a rebuild inflates beside the package it
// makes, "<name>.vpu.<n>.old" with n from 1 to 64, raw and as large as the payload. Only while
// no rebuild runs (the run's single-instance lock sees to that).
void DeleteLeftoverRebuildFiles(const std::string& folder, SetupLog& log);

// The test DeleteLeftoverRebuildFiles applies to a name.
bool IsRebuildLeftoverName(const std::string& name);

// The test DeleteEarlierNamingScheme applies to a name that begins with one of its prefixes.
bool IsEarlierSchemeName(const std::string& name);

}  // namespace vrq
