// Exits with the OS flags the engine reads on this system, so that a test can run it under
// each Windows version Wine can pretend to be.
#include "engine/run_state.h"
#include "system/system_information.h"

int main() {
  vrq::SetupLog log;
  vrq::SGW32P state(log);
  vrq::ReadOsFacts(state);
  return static_cast<int>(state.m_osFlags);
}
