// What the split and join panels share about a copy: the bar it moves, the question that stops
// it and the question before it replaces a file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/copy/progress.h"
#include "window/wnd.h"

namespace kelvora {

// A split's or join's copy that the user may stop: while one runs, the dialog's stop request
// asks "Stop?".
class CCopyRun {
 public:
  // Runs `copy`; true when the user answered Yes to the stop question meanwhile.
  template <class Copy>
  bool Run(Copy&& copy) {
    m_stopRequested = false;
    m_copying = true;
    copy();
    m_copying = false;
    const bool stopped = m_stopRequested;
    m_stopRequested = false;
    return stopped;
  }

  // The close box or Escape: asks "Stop?" while a copy runs and has not been stopped yet; Yes
  // asks the copy to stop at its next block.
  void OnStopRequest();

  // True once the user answered Yes, until the copy has ended.
  [[nodiscard]] const bool& StopRequested() const { return m_stopRequested; }

 private:
  bool m_copying = false;        // a split or join copy is running
  bool m_stopRequested = false;  // the user answered Yes to the stop question
};

// Moves a dialog's progress bar from 0 to 100 with the bytes a routine has done of its whole.
class CByteBarSink final : public ProgressSink {
 public:
  CByteBarSink(CDialog& dialog, int barId) : m_dialog(dialog), m_barId(barId) {}
  void Moved(std::uint64_t done, std::uint64_t total, const std::string& currentFile) override;

 private:
  CDialog& m_dialog;
  int m_barId;
  int m_shown = -1;
};

// What moves a bar: the positions a part set's split and join send (counted in the format's
// blocks), or the bytes done of the whole (numbered pieces and other tools' sets).
enum class BarMoves { ByPosition, ByBytes };

// Drives a progress bar of a dialog from the engine's reports; its KeepGoing lets the user ask
// to stop between blocks, and asks the engine to stop once `stopRequested` is set.
class CProgressBarSink : public ProgressSink {
 public:
  CProgressBarSink(CDialog& dialog, int barId, const bool& stopRequested,
                   BarMoves moves = BarMoves::ByPosition)
      : m_dialog(dialog),
        m_barId(barId),
        m_stopRequested(stopRequested),
        m_moves(moves),
        m_bytes(dialog, barId) {}
  void SetPosition(int position) override {
    if (m_moves == BarMoves::ByPosition) {
      m_dialog.SetProgressPos(m_barId, position);
    }
  }
  void Moved(std::uint64_t done, std::uint64_t total, const std::string& currentFile) override {
    if (m_moves == BarMoves::ByBytes) {
      m_bytes.Moved(done, total, currentFile);
    }
  }
  [[nodiscard]] KeepGoing UntilStopped() {
    return [this] {
      m_dialog.TakePendingInput();
      return !m_stopRequested;
    };
  }

 private:
  CDialog& m_dialog;
  int m_barId;
  const bool& m_stopRequested;
  BarMoves m_moves;
  CByteBarSink m_bytes;
};

// Asks whether the existing file at `path` may be replaced; true for Yes. `note`, when there is
// one, follows the question's text on a paragraph of its own.
[[nodiscard]] bool ConfirmReplace(const std::string& path, const std::string& note = "");

}  // namespace kelvora
