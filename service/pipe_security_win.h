// The security of the update service's pipe: local users may be its clients and nothing more,
// the service's own account and administrators have full control, and clients over the network
// are refused.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace vrq {

// All that local users are granted, so a client opens the pipe with exactly these rights (asking
// for GENERIC_WRITE would be refused: it includes FILE_APPEND_DATA, which on a pipe is the right
// to create another instance of it, and so to receive other users' requests).
constexpr DWORD kPipeClientRights =
    FILE_READ_DATA | FILE_WRITE_DATA  // reading the reply, writing the request
    | FILE_READ_ATTRIBUTES            // the pipe's state and information (GetNamedPipeInfo ...)
    | FILE_WRITE_ATTRIBUTES           // SetNamedPipeHandleState's message read mode; it changes
                                      // only the caller's own handle
    | SYNCHRONIZE;                    // waiting on the handle: synchronous reads and writes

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

// The pipe mode flags: message mode, PIPE_WAIT (the service's own handles are overlapped), and
// where the system knows how, remote clients refused by the pipe itself as well.
DWORD UpdateServicePipeMode();

}  // namespace vrq
