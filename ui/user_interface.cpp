#include "ui/user_interface.h"

namespace vrq {
namespace {

class NoWindows : public UserInterface {
 public:
  int ShowMessageBox(const MessageBoxRequest&) override { return kAnswerNone; }
  void ShowErrorDialog(const ErrorDialogRequest&) override {}
};

UserInterface* g_current = nullptr;

}  // namespace

UserInterface& CurrentUserInterface() {
  static NoWindows none;
  return g_current ? *g_current : none;
}

void SetUserInterface(UserInterface* ui) { g_current = ui; }

}  // namespace vrq
