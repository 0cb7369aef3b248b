// One request of the update service: verify the named program, start it, wait for it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "service/pipe_request.h"

namespace vrq {

struct RequestOutcome {
  uint32_t result;
  uint32_t value;
};

// The signature of the file open as `file`, checked as the update service checks it.
bool VerifySetupSignature(HANDLE file);

// Runs the request: the reply's result and value. `stop_event` ends the wait for the program.
RequestOutcome RunRequest(const PipeRequest& request, HANDLE stop_event);

}  // namespace vrq
