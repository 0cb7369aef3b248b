#include "packages/package_table.h"

#include <strings.h>

#include "base/string_printf.h"
#include "packages/part_record.h"

namespace vrq {

const PackageRow kPackageTable[kPackageCount] = {
    {"setif_rx_pro", kPartSetup, 0, -1, 0},
    {"setup_rx_pro", kPartSetup, 0, -1, 0},
    {"rx_pro_core", kPartProgram, 0x1f2, 0, 87},
    {"rx_pro_dll405", kPartProgram, 0xe4, 87, 18},
    {"rx_pro_dll407", kPartProgram, 0x3b, 105, 18},
    {"rx_pro_dll409", kPartProgram, 0xf9, 123, 18},
    {"rx_pro_dll40A", kPartProgram, 0xbe, 141, 18},
    {"rx_pro_dll40b", kPartProgram, 0xe, 159, 18},
    {"rx_pro_dll40c", kPartProgram, 0x24, 177, 18},
    {"rx_pro_dll40e", kPartProgram, 0x33, 195, 18},
    {"rx_pro_dll410", kPartProgram, 0x4a, 213, 18},
    {"rx_pro_dll411", kPartProgram, 0x2f, 231, 18},
    {"rx_pro_dll412", kPartProgram, 0xb, 249, 18},
    {"rx_pro_dll413", kPartProgram, 0x33, 267, 18},
    {"rx_pro_dll415", kPartProgram, 0x38, 285, 18},
    {"rx_pro_dll416", kPartProgram, 0x37, 303, 18},
    {"rx_pro_dll419", kPartProgram, 0x23, 321, 18},
    {"rx_pro_dll41b", kPartProgram, 0x21, 339, 18},
    {"rx_pro_dll41f", kPartProgram, 0x7, 357, 18},
    {"rx_pro_dll81a", kPartProgram, 0xd, 375, 18},
    {"rx_pro_hlp405", kPartProgram, 0x186, 393, 2},
    {"rx_pro_hlp407", kPartProgram, 0x88, 395, 2},
    {"rx_pro_hlp409", kPartProgram, 0x188, 397, 2},
    {"rx_pro_hlp40A", kPartProgram, 0x175, 399, 2},
    {"rx_pro_hlp40b", kPartProgram, 0x16, 401, 2},
    {"rx_pro_hlp40c", kPartProgram, 0x66, 403, 2},
    {"rx_pro_hlp40e", kPartProgram, 0x85, 405, 2},
    {"rx_pro_hlp410", kPartProgram, 0xb3, 407, 2},
    {"rx_pro_hlp411", kPartProgram, 0x72, 409, 2},
    {"rx_pro_hlp412", kPartProgram, 0x21, 411, 2},
    {"rx_pro_hlp413", kPartProgram, 0x88, 413, 2},
    {"rx_pro_hlp415", kPartProgram, 0x8a, 415, 2},
    {"rx_pro_hlp416", kPartProgram, 0x88, 417, 2},
    {"rx_pro_hlp419", kPartProgram, 0x60, 419, 2},
    {"rx_pro_hlp41b", kPartProgram, 0x5e, 421, 2},
    {"rx_pro_hlp41f", kPartProgram, 0xf, 423, 2},
    {"rx_pro_hlp81a", kPartProgram, 0x21, 425, 2},
    {"rx_pro_pro", kPartProgram, 0x105, 427, 7},
    {"rx_pro_skins", kPartProgram, 0xd, 434, 7},
    {"rxscan", kPartProgram, 0x15b, 441, 6},
    {"winsys", kPartProgram, 0x1, 447, 2},
    {"winsysgui", kPartProgram, 0x1, 449, 2},
    {"vps", kPartVps, 0, -1, 0},
    {"vpsm", kPartVps, 0, -1, 0},
    {"news405", kPartNews, 0, -1, 0},
    {"news409", kPartNews, 0, -1, 0},
};

int FindPackage(const std::string& name) {
  for (int i = 0; i < kPackageCount; ++i)
    if (strcasecmp(kPackageTable[i].name, name.c_str()) == 0) return i;
  return -1;
}

int ProgramPackageOfFile(int file) {
  for (int i = 0; i < kPackageCount; ++i) {
    const PackageRow& row = kPackageTable[i];
    if (row.part == kPartProgram && file >= row.first_file && file < row.first_file + row.file_count)
      return i;
  }
  return -1;
}

const char* PartInfoPrefix(int part) {
  static const char* const kPrefixes[] = {"prg_", "vps", "news", "setup", "npd"};
  return part >= 0 && part < 5 ? kPrefixes[part] : "???";
}

std::string VersionText(int part, int32_t version, const std::string& unknown_text) {
  if (version == -1) return unknown_text;
  switch (part) {
    case kPartProgram:
    case kPartSetup:
      if (version >= 502) return StringPrintf("4.5.%d", version);
      if (version >= 246) return StringPrintf("4.1.%d", version);
      return StringPrintf("4.0.%d", version);
    case kPartVps:
      return StringPrintf("%04x-%x", static_cast<unsigned>(version) >> 8, static_cast<unsigned>(version) & 0xff);
    case kPartNews:
    case 4:
      return StringPrintf("4.5.%d", version);
    default:
      return "???";
  }
}

int NewsPackageForLanguage(uint16_t language) {
  return language == 0x405 || language == 0x41b ? 44 : 45;
}

}  // namespace vrq
