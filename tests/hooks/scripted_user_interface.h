// A user interface that answers from a script and keeps what it was asked: how tests drive every
// box and dialog without a window. Built only into the trees that run tests.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/user_interface.h"

namespace vrq {

// Answers from a script, in order (0 once the script runs out), and keeps every request.
class ScriptedUserInterface : public UserInterface {
 public:
  explicit ScriptedUserInterface(std::deque<int> answers = {}) : answers_(std::move(answers)) {}
  int ShowMessageBox(const MessageBoxRequest& request) override;
  // Recorded as a box whose caption is the title and whose text is message, blank line, details.
  void ShowErrorDialog(const ErrorDialogRequest& request) override;

  const std::vector<MessageBoxRequest>& shown() const { return shown_; }
  void AddAnswer(int answer) { answers_.push_back(answer); }
  // Called with each request before it is answered (a test may record or wait there).
  void set_on_show(std::function<void(const MessageBoxRequest&)> hook) { on_show_ = std::move(hook); }

 private:
  std::deque<int> answers_;
  std::vector<MessageBoxRequest> shown_;
  std::function<void(const MessageBoxRequest&)> on_show_;
};

// "ok", "cancel", "abort", "retry", "ignore", "yes", "no", "none" or a number; -1 if unknown.
int ParseAnswer(const std::string& word);

}  // namespace vrq
