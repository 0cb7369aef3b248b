#include "system/token_information_win.h"

namespace vrq {

std::vector<uint8_t> ReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token, what, buffer.data(), size, &size)) buffer.clear();
  return buffer;
}

}  // namespace vrq
