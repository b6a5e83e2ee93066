// The top-level window that shows one dialog of the window layer during its modal run.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "window/wnd.h"

namespace kelvora {

class CQtScreen;

class CDialogWindow : public QWidget, public CDialogView {
 public:
  // Builds one widget per control at the template's geometry; `owner` is the window it is modal
  // to, or nullptr.
  CDialogWindow(CDialog& dialog, CQtScreen& screen, QWidget* owner);
  ~CDialogWindow() override;

  void ControlChanged(int id) override;
  void FocusChanged(int id) override;
  void TakePendingInput() override;
  // The close box or Escape came while a handler was at work: the dialog is told once the
  // input in hand has been taken.
  void NoteStopRequest() { m_stopRequested = true; }

  [[nodiscard]] CDialog& Dialog() const { return m_dialog; }
  [[nodiscard]] QWidget* ControlWidget(int id) const;
  // The dialog's system menu at a global position; the chosen entry becomes a system command.
  void ShowSystemMenu(const QPoint& globalPos);
  // Shows the window minimised or normal as the layer says.
  void MirrorIconic();
  // Hands the dialog the input posted to it before the window showed.
  void DeliverPosted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QWidget* MakeWidget(const ControlTemplate& tmpl, QWidget* parent);
  void Sync(std::size_t index);
  void ApplySelection(std::size_t index);
  // One frame of the screen the window is on.
  [[nodiscard]] qint64 FrameNanoseconds() const;
  // Handles the dialog manager's keys and Alt+Space; true when the key was taken.
  bool HandleKey(QKeyEvent* event);
  // Passes user input to the layer, then shows the window state the layer left.
  void Dispatch(const std::function<void()>& input);
  [[nodiscard]] int IdOf(const QObject* widget) const;
  // Takes a drop of one local file on the window or one of its controls: true when it was one.
  bool HandleDrop(QObject* target, QEvent* event);
  // Draws and takes the input in hand while a handler is at work, then passes a stop request on.
  void PaintAndTakeStopRequest();

  QSize m_baseUnits;

  CDialog& m_dialog;
  CQtScreen& m_screen;
  std::vector<QWidget*> m_widgets;  // one per control, in template order
  std::map<int, std::size_t> m_indexById;
  std::vector<std::pair<int, int>> m_shownSelection;  // edit selections last applied
  bool m_settingFocus = false;
  Qt::FocusReason m_focusReason = Qt::OtherFocusReason;  // of the layer's next focus move
  QElapsedTimer m_barDrawn;    // since a progress bar was last drawn at once
  QElapsedTimer m_inputTaken;  // since input was last taken in the middle of work
  bool m_stopRequested = false;
  const QObject* m_lastPainted = nullptr;  // the control last drawn
};

}  // namespace kelvora
