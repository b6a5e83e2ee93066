/*
 * Asks the user before a running copy is stopped or a file is replaced, and turns byte counts into
 * bar positions.
 */
#include "app/panel_copy.h"

#include <algorithm>

#include "app/panel_text.h"
#include "res/resource.h"

namespace kelvora {

void CCopyRun::OnStopRequest() {
  // After a Yes, further requests ask nothing while the copy winds down.
  if (!m_copying || m_stopRequested) {
    return;
  }
  const int answer = AfxMessageBox(panel_text::FormatText(IDS_STOP_COPY),
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  m_stopRequested = answer == IDYES;
}

void CByteBarSink::Moved(std::uint64_t done, std::uint64_t total,
                         const std::string& /*currentFile*/) {
  // A total of 0 avoids the division, and capping done at total keeps the position within 100; 3
  // of 8 bytes give 37.
  const int position = total == 0 ? 0 : static_cast<int>(std::min(done, total) * 100 / total);
  if (position != m_shown) {
    m_dialog.SetProgressPos(m_barId, position);
    m_shown = position;
  }
}

bool ConfirmReplace(const std::string& path, const std::string& note) {
  std::string text = panel_text::FormatText(IDS_REPLACE_FILE, {path});
  if (!note.empty()) {
    text += "\n\n" + note;
  }
  return AfxMessageBox(text, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace kelvora
