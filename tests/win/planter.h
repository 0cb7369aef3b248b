// Drives the attacker program tests/tools/storage_planter.exe through its named events.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "system/handles.h"

namespace vrq {
namespace test {

class Planter {
 public:
  // Starts the planter with the arguments after its event name.
  explicit Planter(const std::vector<std::string>& arguments);
  // Lets it go and waits for it to end.
  ~Planter();
  Planter(const Planter&) = delete;
  Planter& operator=(const Planter&) = delete;

  void Signal(const std::string& step);
  // True when the planter signalled the step; false when it ended or nothing came in time.
  bool Await(const std::string& step);

 private:
  std::string event_;
  std::vector<ScopedHandle> events_;
  ScopedHandle process_;
};

}  // namespace test
}  // namespace vrq
