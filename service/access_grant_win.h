// Access entries that one request adds to objects all requests share ("winsta0" and its
// "default" desktop) for the time its program runs, and takes out again: these entries, one
// instance each, and no others. A list has a size limit; entries left behind by every request
// would fill it, and from then on every program would start in the service's own session.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/access_list_bytes.h"

namespace vrq {

// How the access list of one kind of object is read and written, and how it is closed.
struct SecuredObjectKind {
  bool (*read)(HANDLE object, std::vector<uint8_t>* list, bool* present);
  bool (*write)(HANDLE object, const std::vector<uint8_t>& list);
  void (*close)(HANDLE object);
};
extern const SecuredObjectKind kWindowStationKind;
extern const SecuredObjectKind kDesktopKind;

// The edits of those lists in this process, one at a time: each reads, changes and writes a
// whole list, and two at once would lose one of them. A thread may take it again while it holds
// it.
class AccessListsLocked {
 public:
  AccessListsLocked();
  ~AccessListsLocked();
  AccessListsLocked(const AccessListsLocked&) = delete;
  AccessListsLocked& operator=(const AccessListsLocked&) = delete;
};

class AccessGrant {
 public:
  AccessGrant() = default;
  AccessGrant(const AccessGrant&) = delete;
  AccessGrant& operator=(const AccessGrant&) = delete;
  ~AccessGrant() { Revoke(); }

  // Adds `entries` after the object's own and remembers them; the object becomes the grant's.
  // False when the list cannot be changed: nothing is remembered and the object stays the
  // caller's.
  bool Add(HANDLE object, const SecuredObjectKind& kind,
           const std::vector<AccessEntryBytes>& entries);
  // Takes out what was added, the newest object first, and closes the objects. A list that
  // cannot be read or written keeps the entries: nothing else is ever taken out instead.
  void Revoke();

 private:
  struct Added {
    HANDLE object;
    const SecuredObjectKind* kind;
    std::vector<AccessEntryBytes> entries;
  };
  std::vector<Added> added_;
};

}  // namespace vrq
