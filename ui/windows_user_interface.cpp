#include "ui/windows_user_interface.h"

#include <windows.h>

namespace vrq {

int WindowsUserInterface::ShowMessageBox(const MessageBoxRequest& request) {
  int answer = MessageBoxA(reinterpret_cast<HWND>(request.owner), request.text.c_str(),
                           request.caption.c_str(), request.style);
  return answer > 0 ? answer : kAnswerNone;
}

void WindowsUserInterface::ShowErrorDialog(const ErrorDialogRequest& request) {
  MessageBoxRequest box;
  box.owner = request.owner;
  box.caption = request.title;
  box.text = request.details.empty() ? request.message : request.message + "\n\n" + request.details;
  box.style = MB_OK | MB_ICONERROR;
  ShowMessageBox(box);
}

}  // namespace vrq
