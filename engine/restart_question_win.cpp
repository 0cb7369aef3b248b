#include "engine/restart_question.h"

#include <windows.h>

#include "ui/string_ids.h"
#include "ui/string_table.h"
#include "ui/user_interface.h"

namespace vrq {

bool ConfirmRestart(SGW32P& state) {
  if (!state.m_bNeedReboot || !state.m_bRebootAllowed) return false;
  if (state.m_bAskForReboot) {
    MessageBoxRequest question;
    question.owner = state.m_hwndParent;
    question.text = LoadRunString(IDS_ASK_RESTART, state.m_wLanguage);
    question.caption = "Ravix! Antivirus";
    question.style = MB_YESNO | MB_ICONQUESTION;
    const int answer = CurrentUserInterface().ShowMessageBox(question);
    if (answer != kAnswerNone && answer != kIdYes) state.m_bRebootAllowed = false;
  }
  return state.m_bRebootAllowed;
}

}  // namespace vrq
