// The user interface of a program built for a test tree: the environment may script it. The
// product's programs link ui/process_user_interface_win.cpp instead and never read these names.
#include <windows.h>

#include <cstdio>
#include <sstream>

#include "system/handles.h"
#include "tests/hooks/scripted_user_interface.h"
#include "ui/windows_user_interface.h"

namespace vrq {
namespace {

std::string Environment(const char* name) {
  char buffer[2048];
  DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += "\\n"; else out += c;
  }
  return out;
}

void Record(const std::string& path, const MessageBoxRequest& request) {
  if (path.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "ab")) {
    std::string line = OneLine(request.caption) + "\t" + OneLine(request.text) + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

void Hold(const std::string& name) {
  if (name.empty()) return;
  ScopedHandle shown(CreateEventA(nullptr, TRUE, FALSE, (name + ".shown").c_str()));
  ScopedHandle release(CreateEventA(nullptr, TRUE, FALSE, (name + ".release").c_str()));
  if (shown) SetEvent(shown.get());
  if (release) WaitForSingleObject(release.get(), 60000);
}

}  // namespace

// When VRQ_UI_ANSWERS is set: answers with its comma-separated words (see ParseAnswer), appends
// each box as "caption<TAB>text" (line ends written as "\n") to the file VRQ_UI_RECORD, and,
// with VRQ_UI_HOLD=name, signals the event "name.shown" and waits for "name.release" before
// answering. Otherwise the real windows.
std::unique_ptr<UserInterface> UserInterfaceForProcess() {
  const std::string answers = Environment("VRQ_UI_ANSWERS");
  if (answers.empty() && !GetEnvironmentVariableA("VRQ_UI_ANSWERS", nullptr, 0))
    return std::make_unique<WindowsUserInterface>();

  std::deque<int> script;
  std::stringstream words(answers);
  for (std::string word; std::getline(words, word, ',');) {
    int answer = ParseAnswer(word);
    script.push_back(answer < 0 ? kAnswerNone : answer);
  }
  auto ui = std::make_unique<ScriptedUserInterface>(std::move(script));
  const std::string record = Environment("VRQ_UI_RECORD");
  const std::string hold = Environment("VRQ_UI_HOLD");
  ui->set_on_show([record, hold](const MessageBoxRequest& request) {
    Record(record, request);
    Hold(hold);
  });
  return ui;
}

}  // namespace vrq
