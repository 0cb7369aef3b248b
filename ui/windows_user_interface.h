// The real windows, and the scripted stand-in that tests of whole programs select through the
// environment.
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

// When VRQ_UI_ANSWERS is set: a scripted interface that answers with its comma-separated words
// (see ParseAnswer), appends each box as "caption<TAB>text" (line ends written as "\n") to the
// file VRQ_UI_RECORD, and, with VRQ_UI_HOLD=name, signals the event "name.shown" and waits for
// "name.release" before answering. Otherwise the real windows.
std::unique_ptr<UserInterface> UserInterfaceForProcess();

}  // namespace vrq
