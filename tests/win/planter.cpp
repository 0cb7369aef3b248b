#include "tests/win/planter.h"

#include "tests/win/process_runner.h"

namespace vrq {
namespace test {
namespace {

constexpr DWORD kSignalWaitMs = 30000;

}  // namespace

Planter::Planter(const std::vector<std::string>& arguments) {
  static int counter = 0;
  event_ = "vrqPlanter" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++);
  // Made here first, so that no signal of the planter is lost before this side waits for it.
  for (const char* step : {"planted", "swap", "swapped", "rewrite", "rewritten", "release"})
    events_.emplace_back(CreateEventA(nullptr, TRUE, FALSE, (event_ + "." + step).c_str()));
  std::vector<std::string> all = {event_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  process_.reset(StartProgram(ProgramFolder() + "\\storage_planter.exe", all));
}

Planter::~Planter() {
  Signal("release");
  if (process_) WaitForSingleObject(process_.get(), kSignalWaitMs);
}

void Planter::Signal(const std::string& step) {
  ScopedHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, (event_ + "." + step).c_str()));
  if (event) SetEvent(event.get());
}

bool Planter::Await(const std::string& step) {
  ScopedHandle event(OpenEventA(SYNCHRONIZE, FALSE, (event_ + "." + step).c_str()));
  if (!event || !process_) return false;
  HANDLE both[] = {event.get(), process_.get()};
  return WaitForMultipleObjects(2, both, FALSE, kSignalWaitMs) == WAIT_OBJECT_0;
}

}  // namespace test
}  // namespace vrq
