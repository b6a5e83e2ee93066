// The join panel, the right half of the main dialog: the set chosen, what was found of it, the
// rebuilt file's path, and the join with its progress bar, with the repair its recovery parts
// offer.
#pragma once

#include <optional>
#include <string>

#include "app/panel_copy.h"
#include "engine/ops/verify.h"
#include "engine/sets/set_on_disk.h"
#include "window/wnd.h"

namespace kelvora {

class CJoinPanel {
 public:
  // The panel of `dialog`, whose copies `copy` runs.
  CJoinPanel(CDialog& dialog, CCopyRun& copy) : m_dialog(dialog), m_copy(copy) {}

  void OnJoinBrowse();
  // The join Browse, with the file chosen: a head part, or any file its set is found from.
  void OpenPartSet(const std::string& path);
  // The same, with the set already found from the file at `path`.
  void OpenFoundSet(const std::string& path, SetOnDisk found);
  void OnRecheck();
  bool PreJoinCheck();
  void OnJoinGo();

  // The file the panel checks and joins the set of.
  [[nodiscard]] const std::string& SetPath() const { return m_setPath; }

 private:
  // Which handler shows a check; the reactions differ slightly between them.
  enum class Checker { Browse, Recheck, PreJoin };

  // Shows what was found of the set; true for a complete set.
  bool ShowFoundSet(Checker checker);
  // Shows a warning about the set being joined; when its recovery parts can rebuild its missing
  // or damaged files, the warning also asks whether to repair them, and Yes is kept for
  // RepairIfAccepted.
  void WarnAboutSet(const std::string& warning);
  // After a warning whose repair was accepted: repairs the set from its recovery parts, then
  // joins it as the join button does; says so when the repair fails. Nothing without a Yes.
  void RepairIfAccepted();

  CDialog& m_dialog;
  CCopyRun& m_copy;
  std::string m_setPath;
  bool m_repairAccepted = false;      // the user answered Yes to the repair offer
  bool m_joiningRepairedSet = false;  // the join that follows a repair: nothing more to offer
  // The set as last found, once per check or join, and the verification its repair offer made
  // (the repair that follows hashes nothing again).
  SetOnDisk m_foundSet;
  std::optional<SetCheck> m_offeredCheck;
};

}  // namespace kelvora
