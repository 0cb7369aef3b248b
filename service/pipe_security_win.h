// The security of the update service's pipe: local users may read and write, the service's own
// account and administrators have full control, and clients over the network are refused.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace vrq {

class PipeSecurity {
 public:
  // False when this Windows has no security functions or a list cannot be built; the pipe then
  // gets the system's default, under which only the service's account and administrators write.
  bool Build();
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<uint8_t> user_storage_;
  std::vector<uint8_t> access_list_;
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
};

// The pipe mode flags: message mode, blocking, and where the system knows how, remote clients
// refused by the pipe itself as well.
DWORD UpdateServicePipeMode();

}  // namespace vrq
