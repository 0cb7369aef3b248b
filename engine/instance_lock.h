// Only one setup run at a time, across all sessions on Windows 2000 and later.
#pragma once

#include <cstdint>

#include "system/handles.h"

namespace vrq {

class InstanceLock {
 public:
  // 0 when this run holds the lock, 0x2000000A when another run does, else the Windows error.
  uint32_t Lock(bool global_namespace);
  void Release() { mutex_.reset(); }

 private:
  ScopedHandle mutex_;
};

}  // namespace vrq
