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

// The program's file signature, checked as the update service checks it.
bool VerifySetupSignature(const std::string& path);

// Runs the request: the reply's result and value. `stop_event` ends the wait for the program.
RequestOutcome RunRequest(const PipeRequest& request, HANDLE stop_event);

// The name of the account the service runs under; empty when it cannot be read.
std::string ServiceAccountName();

}  // namespace vrq
