// Superseded package files leave the setup folder; everything else stays.
#include "update/obsolete_packages.h"

#include <gtest/gtest.h>

#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

using test::PathExists;
using test::TempFolder;
using test::WriteWholeFile;

bool Logged(const SetupLog& log, const std::string& text) {
  for (const LogEntry& entry : log.entries())
    if (entry.level == lvl::vrb && entry.category == cat::package && entry.text == text) return true;
  return false;
}

struct FileCase {
  const char* name;
  bool deleted;
};

void ExpectCleaning(const std::vector<FileCase>& cases, void (*clean)(const std::string&, SetupLog&)) {
  TempFolder folder;
  for (const FileCase& c : cases) WriteWholeFile(folder.File(c.name), c.name);
  SetupLog log;
  clean(folder.path(), log);
  for (const FileCase& c : cases) {
    EXPECT_EQ(PathExists(folder.File(c.name)), !c.deleted) << c.name;
    EXPECT_EQ(Logged(log, std::string("Removed obsolete file ") + c.name), c.deleted) << c.name;
  }
}

TEST(ObsoletePackages, OlderVersionsOfTheNameGoAsStrtolReadsThem) {
  ExpectCleaning(
      {
          {"rx_pro_core-1f0.vpu", true},
          {"rx_pro_core-1f1.vpu", true},
          {"rx_pro_core-1f2.vpu", false},   // the current version
          {"rx_pro_core-1f3.vpu", false},   // newer
          {"RX_PRO_CORE-1A.VPU", true},     // names are compared without case
          {"rx_pro_core-zz.vpu", true},     // no leading digit reads as 0
          {"rx_pro_core-1e0-1d0.vpu", true},  // a difference reads as its first version
          {"rx_pro_core-1f2-1f0.vpu", false},
          {"rx_pro_core-fffffffffff.vpu", false},  // overflow reads as the largest number
          {"rx_pro_core--5.vpu", false},    // no older version
          {"rx_pro_core_x-1.vpu", false},   // another package
          {"rx_pro_core-1.txt", false},
          {"part-rx_pro_core-1.vpu", false},
      },
      [](const std::string& folder, SetupLog& log) {
        DeleteObsoletePackages(folder, "rx_pro_core", 0x1f2, log);
      });
}

TEST(ObsoletePackages, EarlierSchemeFilesGoByPrefixDigitsAndExtension) {
  ExpectCleaning(
      {
          {"packages.vpu", true},
          {"core0000001f.vpu", true},
          {"CORE0000002F.VPU", true},
          {"f40A12345678.vpu", true},
          {"f40a12345679.vpu", true},
          {"vpsmABCDEF01.vpu", true},
          {"core0000001g.vpu", false},   // not hexadecimal
          {"core000001f.vpu", false},    // seven digits
          {"core000000001f.vpu", false},  // ten digits
          {"abcd12345678.vpu", false},   // not a prefix of the scheme
          {"rx_pro_core-1f2.vpu", false},
          {"vps-a0100.vpu", false},
          {"core12345678.vpx", false},
      },
      DeleteEarlierNamingScheme);
}

// What a killed rebuild left goes by its exact form; anything else of a like name stays.
TEST(ObsoletePackages, KilledRebuildsLeftoversGoByTheirForm) {
  ExpectCleaning(
      {
          {"rx_pro_core-1f2.vpu.1.old", true},
          {"vps-a0100.vpu.64.old", true},
          {"vps-a0100.VPU.2.OLD", true},
          {"rx_pro_core-1f2.vpu", false},
          {"rx_pro_core-1f2.vpu.65.old", false},  // beyond the numbers a rebuild takes
          {"rx_pro_core-1f2.vpu.0.old", false},
          {"rx_pro_core-1f2.vpu.01.old", false},
          {"rx_pro_core-1f2.vpu.old", false},
          {"rx_pro_core-1f2.vpu.x.old", false},
          {"notes.txt.1.old", false},
          {"setup.ini.1.old", false},
      },
      DeleteLeftoverRebuildFiles);
}

}  // namespace
}  // namespace vrq
