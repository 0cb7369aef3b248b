#include "ui/windows_user_interface.h"

namespace vrq {

std::unique_ptr<UserInterface> UserInterfaceForProcess() {
  return std::make_unique<WindowsUserInterface>();
}

}  // namespace vrq
