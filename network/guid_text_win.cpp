#include <windows.h>
#include <rpc.h>

#include "network/guid_text.h"

namespace vrq {

uint32_t NewGuidText(std::string* text) {
  *text = "00000000-0000-0000-0000-000000000000";
  UUID uuid;
  RPC_STATUS status = UuidCreate(&uuid);
  if (status == RPC_S_UUID_NO_ADDRESS) return status;
  RPC_CSTR string = nullptr;
  status = UuidToStringA(&uuid, &string);
  if (status != RPC_S_OK) return status;
  *text = reinterpret_cast<char*>(string);
  RpcStringFreeA(&string);
  return 0;
}

}  // namespace vrq
