#include "network/error_codes.h"

namespace vrq {

bool IsReportedError(uint32_t code) {
  switch (code) {
    case 0:
    case 145:          // directory not empty
    case 0x20000000:   // something done
    case 0x20000001:   // nothing done
    case 0x20000010:   // new setup available
    case 0x20000012:   // restart required
      return false;
    default:
      return true;
  }
}

bool IsNetworkError(uint32_t code) {
  return code == 2 || code == 1460 || (code >= 0x20000002 && code <= 0x20000006);
}

}  // namespace vrq
