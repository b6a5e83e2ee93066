/*
 * Stands in for the real screen by answering each request at once from values the test has set,
 * and by logging the request in a public vector for the test to inspect. Queued answers are used
 * up from the front, and an empty queue falls back to a default.
 */
#include "tests/support/scripted_screen.h"

#include "window/dialog.h"

namespace kelvora {

int CScriptedScreen::RunModal(CDialog& dialog) {
  modalRuns.push_back(dialog.TemplateId());
  dialog.DeliverPosted();
  if (onModal) {
    onModal(dialog);
  }
  // onModal may already have ended the dialog with a result of its own, which must be kept.
  if (!dialog.IsEnded()) {
    dialog.EndDialog(IDOK);
  }
  return dialog.Result();
}

int CScriptedScreen::ShowMessageBox(const CDialog* owner, const std::string& caption,
                                    const std::string& text, unsigned type) {
  int answer = DefaultAnswer(type);
  // Other box types leave the queue untouched, so queued answers stay lined up with the Yes/No
  // boxes.
  if ((type & MB_TYPEMASK) == MB_YESNO && !boxAnswers.empty()) {
    answer = boxAnswers.front();
    boxAnswers.pop_front();
  }
  boxes.push_back(ShownBox{owner, caption, text, type, answer});
  if (onMessageBox) {
    onMessageBox(boxes.back());
  }
  return answer;
}

std::optional<std::string> CScriptedScreen::ChooseOpenFile(const std::string& initialName,
                                                           const std::string& initialFolder) {
  choosers.push_back(ChooserRun{initialName, initialFolder});
  if (chooserAnswers.empty()) {
    return std::nullopt;
  }
  std::optional<std::string> answer = std::move(chooserAnswers.front());
  chooserAnswers.pop_front();
  return answer;
}

bool CScriptedScreen::OpenHelpFile(const std::string& path, unsigned context) {
  helpOpens.push_back(HelpOpen{path, context});
  return helpViewerWorks;
}

ScreenRect CScriptedScreen::ClientRect(const CDialog& /*dialog*/) {
  return clientRect;
}

void CScriptedScreen::EraseIconBackground(CDialog& /*dialog*/) {
  ++erasedBackgrounds;
}

void CScriptedScreen::DrawIcon(CDialog& /*dialog*/, int x, int y, int iconId) {
  drawnIcons.push_back(DrawnIcon{x, y, iconId});
}

}  // namespace kelvora
