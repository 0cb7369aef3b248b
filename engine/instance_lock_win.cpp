/*
 * Takes a named mutex and keeps its handle; a run that finds the name already in use drops its
 * handle and reports that.
 */
#include "engine/instance_lock.h"

#include "engine/run_state.h"

namespace vrq {

uint32_t InstanceLock::Lock(bool global_namespace) {
  const char* name = global_namespace ? "Global\\vrq_pro_setup_mutex" : "vrq_pro_setup_mutex";
  ScopedHandle mutex(CreateMutexA(nullptr, FALSE, name));
  if (!mutex) return GetLastError();
  if (GetLastError() == ERROR_ALREADY_EXISTS) return kSetupAlreadyRunning;
  mutex_ = std::move(mutex);
  return 0;
}

}  // namespace vrq
