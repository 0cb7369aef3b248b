#include "network/error_report.h"

#include "network/error_codes.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"
#include "ui/user_interface.h"

namespace vrq {

void ReportError(const SGW32P& state, uint32_t code, bool force,
                 const MessageVariableExpander& expand) {
  if (code == kCancelledByUser) return;
  if (!force && !IsReportedError(code)) return;

  std::string title = LoadRunString(IDS_ERROR_TITLE, state.m_wLanguage);
  if (code != 0) title += StringPrintf(" (%08lX)", static_cast<unsigned long>(code));
  constexpr size_t kMaxTitleChars = 99;  // a title buffer of 100 with its terminator
  if (title.size() > kMaxTitleChars) title.resize(kMaxTitleChars);

  state.log().Log(lvl::min, cat::general, "Err:%s",
                  ErrorMessageText(code, kLangEnglish, expand).c_str());
  if (state.m_nUiMode == kUiVerySilent) return;

  ErrorDialogRequest dialog;
  dialog.owner = state.m_hwndParent;
  dialog.title = title;
  dialog.message = ErrorMessageText(code, state.m_wLanguage, expand);
  dialog.details = expand(ErrorDetailsText(code, state.m_wLanguage));
  CurrentUserInterface().ShowErrorDialog(dialog);
}

}  // namespace vrq
