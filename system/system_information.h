// What the engine learns about the machine at the start of a run, and logs.
#pragma once

#include "config/os_flags.h"
#include "engine/run_state.h"

namespace vrq {

// Reads the OS facts and the system folders into the run state.
void ReadOsFacts(SGW32P& state);

// Tests stand in for systems Wine cannot be: while set, ReadOsFacts takes these facts instead
// of asking the system. Reachable only from code linked into a test, never from a switch.
void OverrideOsVersionForTesting(const OsVersion* facts);

// Internet Explorer's "Version" value is at least major.minor.
bool IsIeAtLeast(int major, int minor);

// Seeds the random generator, logs the operating system, computer name and user, enables the
// restore privilege and initialises COM for the thread.
uint32_t LogSystemInformation(SGW32P& state);

// The NT family: enables "SeRestorePrivilege" in the process token, which loading another user's
// registry hive needs. 0, or the error (ERROR_NOT_ALL_ASSIGNED when the account lacks the right);
// elsewhere 0.
uint32_t EnableRestorePrivilege(uint32_t os_flags);

// "Name" or "DOMAIN\Name" of the user running the process.
std::string CurrentUserDisplayName();

}  // namespace vrq
