#include "service/access_grant_win.h"

#include "service/access_lists_win.h"
#include "service/nt_functions_win.h"

namespace vrq {
namespace {

class EditLock {
 public:
  EditLock() { InitializeCriticalSection(&section_); }
  ~EditLock() { DeleteCriticalSection(&section_); }
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};
EditLock g_edit_lock;  // made before the service's threads start

void CloseStation(HANDLE object) { Nt().CloseWindowStation(static_cast<HWINSTA>(object)); }
void CloseDesktop(HANDLE object) { Nt().CloseDesktop(static_cast<HDESK>(object)); }

}  // namespace

const SecuredObjectKind kWindowStationKind = {ReadUserObjectAccessList, WriteUserObjectAccessList,
                                              CloseStation};
const SecuredObjectKind kDesktopKind = {ReadUserObjectAccessList, WriteUserObjectAccessList,
                                        CloseDesktop};

AccessListsLocked::AccessListsLocked() { g_edit_lock.Enter(); }
AccessListsLocked::~AccessListsLocked() { g_edit_lock.Leave(); }

bool AccessGrant::Add(HANDLE object, const SecuredObjectKind& kind,
                      const std::vector<AccessEntryBytes>& entries) {
  for (const AccessEntryBytes& entry : entries)
    if (entry.empty()) return false;
  AccessListsLocked locked;
  std::vector<uint8_t> list;
  bool present = false;
  if (!kind.read(object, &list, &present)) return false;
  const std::vector<uint8_t> changed =
      AppendAccessEntries(present ? list.data() : nullptr, list.size(), entries);
  if (changed.empty() || !kind.write(object, changed)) return false;
  added_.push_back({object, &kind, entries});
  return true;
}

void AccessGrant::Revoke() {
  if (added_.empty()) return;
  AccessListsLocked locked;
  for (size_t i = added_.size(); i-- > 0;) {
    const Added& added = added_[i];
    std::vector<uint8_t> list, changed;
    bool present = false;
    size_t removed = 0;
    if (added.kind->read(added.object, &list, &present) && present &&
        RemoveAccessEntries(list.data(), list.size(), added.entries, &changed, &removed) &&
        removed > 0)
      added.kind->write(added.object, changed);
    added.kind->close(added.object);
  }
  added_.clear();
}

}  // namespace vrq
