// The setup engine of a test build: HKLM\Software\VrqTestHooks may lower the transport's idle
// time-out (VRQ_TRANSFER_IDLE_MS) and the base of its per-request deadline
// (VRQ_TRANSFER_DEADLINE_MS), both in milliseconds. The product's engine links
// network/transfer_limits_for_process_win.cpp instead and never reads these names.
#include <windows.h>

#include "network/transfer_limits_for_process.h"
#include "system/handles.h"

namespace vrq {

TransferLimits TransferLimitsForProcess() {
  TransferLimits limits;
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, "Software\\VrqTestHooks") != ERROR_SUCCESS) return limits;
  DWORD value = 0;
  if (key.ReadDword("VRQ_TRANSFER_IDLE_MS", &value) == ERROR_SUCCESS && value != 0)
    limits.idle_ms = value;
  if (key.ReadDword("VRQ_TRANSFER_DEADLINE_MS", &value) == ERROR_SUCCESS && value != 0)
    limits.deadline_base_ms = value;
  return limits;
}

}  // namespace vrq
