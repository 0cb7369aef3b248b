// The product's components: named sets of program files, the Windows kinds each may go on and
// the components each needs.
#pragma once

#include <cstdint>

#include "base/product_sizes.h"

namespace vrq {

// Install types.
enum : uint16_t { kInstallTypical = 0x4, kInstallMinimal = 0x8, kInstallFull = 0x10 };

// Systems a component may go on.
enum : uint16_t {
  kSystem9x = 0x1, kSystemNt = 0x2, kSystemXp = 0x4,
  kSystemWorkstation = 0x80, kSystemServer = 0x100,
};

struct ComponentRow {
  const char* name;
  uint16_t install_types;
  uint16_t systems;
  uint16_t language;  // LANGID of a language module, else 0
  ListRange files;    // entries of the component file list
  ListRange requires;
  ListRange excludes;
  ListRange needed_by;
};

extern const ComponentRow kComponentTable[kComponentCount];
extern const uint16_t kComponentRequirements[];
extern const uint16_t kComponentDependants[];
extern const uint16_t* const kComponentExclusions;

// Named components the rules single out.
enum : int {
  kComponentCore = 0,
  kComponentMailScanner = 39,  // rx_pro_res_mai
  kComponentNetShield = 41,    // rx_pro_res_ns
  kComponentSysx = 47,
  kComponentTdi = 48,
};

}  // namespace vrq
