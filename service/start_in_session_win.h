// Starting a program with the service's rights on the interactive desktop of a terminal session.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "service/access_list_bytes.h"

namespace vrq {

// The entries one start added to the access lists of "winsta0" and its "default" desktop for
// the program's logon identifier. They are taken out again - these entries, one instance each,
// and no others - when the owner is destroyed: the caller keeps it until its program has ended,
// or until the service stops (a program already running keeps the handles it opened). A list
// has a size limit; entries left behind by every request would fill it, and from then on every
// program would start in the service's own session.
class DesktopAccessGrant {
 public:
  DesktopAccessGrant() = default;
  DesktopAccessGrant(const DesktopAccessGrant&) = delete;
  DesktopAccessGrant& operator=(const DesktopAccessGrant&) = delete;
  ~DesktopAccessGrant() { Revoke(); }

  // Adds `entries` to the object's list and remembers them; the object handle becomes this
  // grant's. False (and nothing remembered) when the list cannot be changed.
  bool Add(HANDLE object, bool desktop, const std::vector<AccessEntryBytes>& entries);
  // Takes out what was added, newest object first, and closes the objects.
  void Revoke();

 private:
  struct Added {
    HANDLE object;
    bool desktop;
    std::vector<AccessEntryBytes> entries;
  };
  std::vector<Added> added_;
};

// Starts `application` with `command_line`, `flags` and `startup` in session `session`, on
// "winsta0\default"; when the move into the session fails in any step, as the service itself in
// its own session. Returns false with the system's error when the program could not be started
// at all; the caller owns the handles in `process`, and `grant` holds the access entries added
// for it.
bool StartInSession(const std::string& application, const std::string& command_line, DWORD flags,
                    const STARTUPINFOA& startup, DWORD session, PROCESS_INFORMATION* process,
                    DesktopAccessGrant* grant, DWORD* error);

}  // namespace vrq
