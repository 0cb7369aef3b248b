// A resident component's side of the database announcement, for tests under Wine.
#pragma once

#include <windows.h>

#include <string>

#include "system/handles.h"

namespace vrq {
namespace test {

// A resident component's side of the announcement: it creates the event and waits for one
// pulse on a thread of its own. SignalObjectAndWait tells the test that the thread waits in the
// same step as it begins to, so a pulse cannot come before the wait.
class EventWaiter {
 public:
  explicit EventWaiter(const std::string& name)
      : event_(CreateEventA(nullptr, TRUE, FALSE, name.c_str())),
        ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    thread_.reset(CreateThread(nullptr, 0, &EventWaiter::Wait, this, 0, nullptr));
    if (thread_) WaitForSingleObject(ready_.get(), INFINITE);
  }
  // Whether the pulse came; without one the wait gives up after a minute.
  bool Pulsed() {
    if (!event_ || !thread_) return false;
    WaitForSingleObject(thread_.get(), INFINITE);
    return result_ == WAIT_OBJECT_0;
  }

 private:
  static DWORD WINAPI Wait(void* self) {
    auto* waiter = static_cast<EventWaiter*>(self);
    waiter->result_ = SignalObjectAndWait(waiter->ready_.get(), waiter->event_.get(), 60000, FALSE);
    return 0;
  }

  ScopedHandle event_, ready_, thread_;
  DWORD result_ = WAIT_FAILED;
};

}  // namespace test
}  // namespace vrq
