// The main dialog: the split panel on the left, the join panel on the right, About, Exit and
// Help along the bottom. Holds both panels, and so all their state, for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/join_panel.h"
#include "app/panel_copy.h"
#include "app/split_panel.h"
#include "window/wnd.h"

namespace kelvora {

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
  // a file of a set (a head part, which starts with the set signature, or any file a set is
  // found from by its name: a continuation part, a piece, a checksum file, a recovery part) goes
  // to the join panel with its set, and any other file to the split panel.
  void OnDropFile(const std::optional<DropPoint>& at, const std::string& path) override;
  // The close box or Escape during a split or join: asks "Stop?"; Yes stops the copy at its next
  // block and the dialog returns to its state before the button was pressed.
  void OnStopRequest() override { m_copy.OnStopRequest(); }
  // Ctrl+Q: as the Exit button.
  void OnQuitKey() override { OnExitButton(); }

  // Split panel.
  void OnSplitBrowse() { m_splitPanel.OnSplitBrowse(); }
  void OpenSplitSource(const std::string& path) { m_splitPanel.OpenSource(path); }
  void OnCustomSize() { m_splitPanel.OnCustomSize(); }
  void OnPreset100KB() { m_splitPanel.OnPreset100KB(); }
  void OnPreset500KB() { m_splitPanel.OnPreset500KB(); }
  void OnPreset1MB() { m_splitPanel.OnPreset1MB(); }
  void OnPreset1_25MB() { m_splitPanel.OnPreset1_25MB(); }
  void OnChangeSplitOutput() { m_splitPanel.OnChangeSplitOutput(); }
  void OnChangeSizeKB() { m_splitPanel.OnChangeSizeKB(); }
  void OnSplitGo() { m_splitPanel.OnSplitGo(); }
  void ResetSplitPanel() { m_splitPanel.ResetSplitPanel(); }

  // Join panel.
  void OnJoinBrowse() { m_joinPanel.OnJoinBrowse(); }
  void OpenPartSet(const std::string& path) { m_joinPanel.OpenPartSet(path); }
  void OnRecheck() { m_joinPanel.OnRecheck(); }
  bool PreJoinCheck() { return m_joinPanel.PreJoinCheck(); }
  void OnJoinGo() { m_joinPanel.OnJoinGo(); }

  // Bottom row.
  void OnAboutButton();
  void OnExitButton();
  void OnHelpButton();

  // The split panel's figures in force: the source's size, the part size and the part count
  // the split would use, the last size text read, the head-part path to write.
  [[nodiscard]] std::uint64_t SourceSize() const { return m_splitPanel.SourceSize(); }
  [[nodiscard]] std::uint32_t PartSize() const { return m_splitPanel.PartSize(); }
  [[nodiscard]] std::int64_t PartCount() const { return m_splitPanel.PartCount(); }
  [[nodiscard]] bool CustomSize() const { return m_splitPanel.CustomSize(); }
  [[nodiscard]] const std::string& SizeText() const { return m_splitPanel.SizeText(); }
  [[nodiscard]] const std::string& OutputName() const { return m_splitPanel.OutputName(); }
  // The head part the join panel checks and joins.
  [[nodiscard]] const std::string& SetPath() const { return m_joinPanel.SetPath(); }

 protected:
  void DoDataExchange(CDataExchange& dx) override;

 private:
  void ShowAboutBox();

  CCopyRun m_copy;  // the split or join copy that runs, and the question that stops it
  CSplitPanel m_splitPanel{*this, m_copy};
  CJoinPanel m_joinPanel{*this, m_copy};
  int m_hIcon;
};

}  // namespace kelvora
