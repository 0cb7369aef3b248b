#include "tests/hooks/scripted_user_interface.h"

#include <cstdlib>

namespace vrq {

int ScriptedUserInterface::ShowMessageBox(const MessageBoxRequest& request) {
  shown_.push_back(request);
  if (on_show_) on_show_(request);
  if (answers_.empty()) return kAnswerNone;
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptedUserInterface::ShowErrorDialog(const ErrorDialogRequest& request) {
  MessageBoxRequest as_box;
  as_box.owner = request.owner;
  as_box.caption = request.title;
  as_box.text = request.details.empty() ? request.message : request.message + "\n\n" + request.details;
  shown_.push_back(as_box);
  if (on_show_) on_show_(as_box);
}

int ParseAnswer(const std::string& word) {
  static const struct { const char* name; int answer; } kNames[] = {
      {"none", kAnswerNone}, {"ok", kIdOk},         {"cancel", kIdCancel}, {"abort", kIdAbort},
      {"retry", kIdRetry},   {"ignore", kIdIgnore}, {"yes", kIdYes},       {"no", kIdNo},
  };
  for (const auto& n : kNames)
    if (word == n.name) return n.answer;
  char* end = nullptr;
  long value = std::strtol(word.c_str(), &end, 10);
  return !word.empty() && *end == '\0' ? static_cast<int>(value) : -1;
}

}  // namespace vrq
