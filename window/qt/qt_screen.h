// The Qt 6 Widgets front end of the window layer: each modal run gets a top-level window whose
// widgets draw the dialog's controls and feed the user's input back into the layer.
#pragma once

#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "window/screen.h"

class QEvent;
class QWidget;

namespace kelvora {

class CDialogWindow;

class CQtScreen : public QObject, public CScreen {
 public:
  // Needs a QApplication; loads the dialog fonts and sets the Fusion style.
  CQtScreen();
  ~CQtScreen() override;
  CQtScreen(const CQtScreen&) = delete;
  CQtScreen& operator=(const CQtScreen&) = delete;

  int RunModal(CDialog& dialog) override;
  int ShowMessageBox(const CDialog* owner, const std::string& caption, const std::string& text,
                     unsigned type) override;
  std::optional<std::string> ChooseOpenFile(const std::string& initialName,
                                            const std::string& initialFolder) override;
  // Whether the chooser is the desktop's own where the platform offers one (the default), or
  // always Qt's own, which tests can drive.
  void UseDesktopChooser(bool use) { m_desktopChooser = use; }
  bool OpenHelpFile(const std::string& path, unsigned context) override;
  ScreenRect ClientRect(const CDialog& dialog) override;
  int IconWidth() override { return 32; }
  int IconHeight() override { return 32; }
  void EraseIconBackground(CDialog& dialog) override;
  void DrawIcon(CDialog& dialog, int x, int y, int iconId) override;

  // The window of a dialog during its modal run; nullptr otherwise.
  [[nodiscard]] QWidget* WindowOf(const CDialog* dialog) const;
  // The widget drawing control `id` of a dialog during its modal run; nullptr otherwise.
  [[nodiscard]] QWidget* ControlWidget(const CDialog& dialog, int id) const;
  // True while progress is being drawn in the middle of a handler (user input is held back).
  [[nodiscard]] bool IsBusy() const { return m_busy > 0; }

 private:
  friend class CDialogWindow;
  [[nodiscard]] CDialogWindow* Find(const CDialog* dialog) const;
  // Draws pending paints without taking user input, except the close box and Escape, which
  // become a stop request of the window they were meant for.
  void PaintNow();
  // While busy: drops user input, noting Escape pressed in the innermost window.
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::vector<CDialogWindow*> m_windows;  // open windows, innermost last
  int m_busy = 0;
  bool m_desktopChooser = true;
};

}  // namespace kelvora
