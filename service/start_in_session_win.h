// Starting a program with the service's rights on the interactive desktop of a terminal session.
#pragma once

#include <windows.h>

#include <string>

#include "service/access_grant_win.h"

namespace vrq {

// Starts `application` with `command_line`, `flags` and `startup` in session `session`, on
// "winsta0\default"; when the move into the session fails in any step, as the service itself in
// its own session. Returns false with the system's error when the program could not be started
// at all; the caller owns the handles in `process`, and `grant` holds the access entries added
// to "winsta0" and "default" for the program's logon identifier: the caller keeps it until the
// program has ended, or until the service stops (a program already running keeps the handles it
// opened).
bool StartInSession(const std::string& application, const std::string& command_line, DWORD flags,
                    const STARTUPINFOA& startup, DWORD session, PROCESS_INFORMATION* process,
                    AccessGrant* grant, DWORD* error);

}  // namespace vrq
