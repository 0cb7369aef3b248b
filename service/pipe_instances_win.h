// The instances of the update service's pipe. The first is made when the service starts, and a
// pipe of that name that someone else made first refuses it. Further ones are made as clients
// need them, up to kMaxRequestsAtOnce, each is used again once its client is gone, and all are
// kept until the service stops: the name stays the service's from start to end, with no moment
// in which someone else could make the pipe anew under an access list of their own.
#pragma once

#include <windows.h>

#include "service/update_service_limits.h"
#include "system/handles.h"

namespace vrq {

class PipeInstances {
 public:
  PipeInstances();
  ~PipeInstances();
  PipeInstances(const PipeInstances&) = delete;
  PipeInstances& operator=(const PipeInstances&) = delete;

  // Makes the first instance; false when it cannot be made, as when the pipe exists already and
  // so is someone else's. `attributes` (null: the system's default) must outlive this object.
  bool Open(SECURITY_ATTRIBUTES* attributes);
  // An instance for the next client: an idle one, or a new one while fewer than the cap exist.
  // Null when every instance is in use (`*all_in_use`) or a new one cannot be made.
  HANDLE Take(bool* all_in_use);
  // An instance whose client has been disconnected, ready for the next; after Close it is closed.
  void Give(HANDLE pipe);
  // Set whenever an instance is given back.
  HANDLE given_back() const { return given_back_.get(); }
  // Closes the idle instances; those in use are closed as they are given back.
  void Close();

 private:
  HANDLE Make(DWORD flags) const;

  CRITICAL_SECTION lock_;
  SECURITY_ATTRIBUTES* attributes_ = nullptr;
  HANDLE idle_[kMaxRequestsAtOnce] = {};
  unsigned idle_count_ = 0;
  unsigned made_ = 0;
  bool closed_ = false;
  ScopedHandle given_back_;
};

}  // namespace vrq
