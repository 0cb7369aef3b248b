// The packages of this build: 46 rows, the index used everywhere, with each program package's
// built-in version and its range in the program file table.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

constexpr int kPackageCount = 46;

struct PackageRow {
  const char* name;
  int part;                   // kPartProgram ... kPartSetup
  uint32_t built_in_version;  // program packages only, else 0
  int first_file;             // program packages only, else -1
  int file_count;
};

extern const PackageRow kPackageTable[kPackageCount];

// Index of the package whose name matches without regard to case, or -1.
int FindPackage(const std::string& name);
// Index of the program package whose file range holds the program file, or -1.
int ProgramPackageOfFile(int file);

// The part-information prefix of a part type: "prg_", "vps", "news", "setup", "npd".
const char* PartInfoPrefix(int part);

// A version as shown to users; -1 gives `unknown_text`.
std::string VersionText(int part, int32_t version, const std::string& unknown_text);

// The news package for a user-interface language: news405 for Czech and Slovak, else news409.
int NewsPackageForLanguage(uint16_t language);

}  // namespace vrq
