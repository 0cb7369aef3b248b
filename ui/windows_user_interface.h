// The real windows.
#pragma once

#include <memory>

#include "ui/user_interface.h"

namespace vrq {

class WindowsUserInterface : public UserInterface {
 public:
  int ShowMessageBox(const MessageBoxRequest& request) override;
  // Until the error dialog of its own exists, a message box with the error icon.
  void ShowErrorDialog(const ErrorDialogRequest& request) override;
};

// The interface a program runs with: the real windows. Programs built for a test tree link a
// version that the tests can script instead (tests/hooks).
std::unique_ptr<UserInterface> UserInterfaceForProcess();

}  // namespace vrq
