// The main dialog: the split panel on the left, the join panel on the right, About, Exit and
// Help along the bottom. Holds all state of both panels for the whole run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/copy/progress.h"
#include "engine/ops/verify.h"
#include "engine/sets/set_on_disk.h"
#include "window/wnd.h"

namespace kelvora {

// Drives a progress bar of a dialog from the engine's progress positions; its KeepGoing lets
// the user ask to stop between blocks, and asks the engine to stop once `stopRequested` is set.
class CProgressBarSink : public ProgressSink {
 public:
  CProgressBarSink(CDialog& dialog, int barId, const bool& stopRequested)
      : m_dialog(dialog), m_barId(barId), m_stopRequested(stopRequested) {}
  void SetPosition(int position) override { m_dialog.SetProgressPos(m_barId, position); }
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
};

// True when `path` names a file with content to lose (a regular file, also through a link) that
// is none of `inputs`: a file a split or join would replace rather than refuse.
[[nodiscard]] bool WouldReplace(const std::string& path, const std::vector<std::string>& inputs);

class CMainDialog : public CDialog {
 public:
  explicit CMainDialog(CDialog* parent = nullptr);

  bool OnInitDialog() override;
  void OnSysCommand(unsigned nID, long lParam) override;
  void OnPaint() override;
  [[nodiscard]] int OnQueryDragIcon() const { return m_hIcon; }
  bool OnCommand(int id, Notification code) override;
  // A file dropped on the split panel is taken as the split Browse takes a chosen one, on the
  // join panel as the join Browse does; dropped elsewhere or handed over from the command line,
  // a head part (a file that starts with the set signature) goes to the join panel and any
  // other file to the split panel.
  void OnDropFile(const std::optional<DropPoint>& at, const std::string& path) override;
  // The close box or Escape during a split or join: asks "Stop?"; Yes stops the copy at its next
  // block and the dialog returns to its state before the button was pressed.
  void OnStopRequest() override;
  // Ctrl+Q: as the Exit button.
  void OnQuitKey() override;

  // Split panel.
  void OnSplitBrowse();
  void OpenSplitSource(const std::string& path);  // the split Browse, with the file chosen
  void OnCustomSize();
  void OnPreset100KB();
  void OnPreset500KB();
  void OnPreset1MB();
  void OnPreset1_25MB();
  void OnChangeSplitOutput();
  void OnChangeSizeKB();
  void OnSplitGo();
  void ResetSplitPanel();

  // Join panel.
  void OnJoinBrowse();
  void OpenPartSet(const std::string& path);  // the join Browse, with the head part chosen
  void OnRecheck();
  bool PreJoinCheck();
  void OnJoinGo();
  // Shows a warning about the set being joined; when its recovery parts can rebuild its missing
  // or damaged files, the warning also asks whether to repair them, and Yes is kept for
  // RepairIfAccepted.
  void WarnAboutSet(const std::string& warning);

  // Bottom row.
  void OnAboutButton();
  void OnExitButton();
  void OnHelpButton();

  // The split panel's figures in force: the source's size, the part size and the part count
  // the split would use, the last size text read, the head-part path to write.
  [[nodiscard]] std::uint32_t SourceSize() const { return m_sourceSize; }
  [[nodiscard]] std::uint32_t PartSize() const { return m_partSize; }
  [[nodiscard]] std::int32_t PartCount() const { return m_partCount; }
  [[nodiscard]] bool CustomSize() const { return m_customSize != 0; }
  [[nodiscard]] const std::string& SizeText() const { return m_sizeText; }
  [[nodiscard]] const std::string& OutputName() const { return m_outputName; }
  // The head part the join panel checks and joins.
  [[nodiscard]] const std::string& SetPath() const { return m_setPath; }

 protected:
  void DoDataExchange(CDataExchange& dx) override;

 private:
  // Offers each preset the source is larger than; DisablePresets withdraws them all.
  void OfferPresets();
  void DisablePresets();
  // Makes preset `index` (as m_presetChosen counts them) the part size in force and shows its
  // kilobytes and the part count.
  void ApplyPreset(std::size_t index);
  // Applies the last preset chosen in this run again when the source is large enough for it.
  void ApplyChosenPresetAgain();
  void ShowAboutBox();
  // After a warning whose repair was accepted: repairs the set from its recovery parts, then
  // joins it as the join button does; says so when the repair fails. Nothing without a Yes.
  void RepairIfAccepted();
  // Asks whether the existing file at `path` may be replaced; true for Yes. `note`, when there is
  // one, follows the question's text on a paragraph of its own.
  bool ConfirmReplace(const std::string& path, const std::string& note = "");
  // Runs a split or join copy with the stop question offered meanwhile; true when the user
  // stopped it.
  template <class Copy>
  bool RunStoppable(Copy&& copy) {
    m_stopRequested = false;
    m_copying = true;
    copy();
    m_copying = false;
    const bool stopped = m_stopRequested;
    m_stopRequested = false;
    return stopped;
  }

  // State, in declaration order.
  std::uint32_t m_sourceSize = 0;
  std::uint32_t m_partSize = 0;
  std::string m_sizeText;
  std::string m_sourcePath;
  std::string m_outputName;
  std::string m_partCountText;
  std::string m_setPath;
  std::array<std::int32_t, 4> m_presetChosen{};  // 100 KB, 500 KB, 1.0 MB, 1.25 MB
  std::uint32_t m_presetSize = 0;
  std::int32_t m_partCount = 0;
  std::int32_t m_customSize = 0;
  double m_sizeKB = 0.0;
  int m_hIcon;
  bool m_copying = false;             // a split or join copy is running
  bool m_stopRequested = false;       // the user answered Yes to the stop question
  bool m_repairAccepted = false;      // the user answered Yes to the repair offer
  bool m_joiningRepairedSet = false;  // the join that follows a repair: nothing more to offer
  // The join panel's set as last found, once per check or join, and the verification its repair
  // offer made (the repair that follows hashes nothing again).
  SetOnDisk m_foundSet;
  std::optional<SetCheck> m_offeredCheck;
};

}  // namespace kelvora
