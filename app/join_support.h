// What the join panel asks of the engine and says about it: the set of a chosen file, the path it
// proposes for the rebuilt file, whether a join would replace a file, the warnings of a checked
// join and the repair its recovery parts can make.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "engine/copy/keep_going.h"
#include "engine/ops/join_set.h"
#include "engine/ops/repair.h"
#include "engine/ops/verify.h"
#include "engine/sets/inspect.h"
#include "engine/sets/set_on_disk.h"
#include "window/wnd.h"

namespace kelvora {

// The set of the head part at `path`, found once for a check or a join.
[[nodiscard]] SetOnDisk FindJoinPanelSet(const std::string& path);

// The inspection of the join panel's set as found: its own, or the outcome of a head part that
// did not open or has no header.
[[nodiscard]] PartSetInspection InspectionOf(const SetOnDisk& found);

// The path the join proposes for the rebuilt file: the original file's name kept in the set's
// reference (its checksum file, or the record standing in for it), in the head part's folder;
// else the name the set header gives.
[[nodiscard]] std::string ProposedOutputPath(const SetOnDisk& found,
                                             const PartSetInspection& inspection);

// True when a join of the set found would replace the file at `outputPath`: the set is whole
// and the output a file with content that is none of the set's files, or a symbolic link (which
// the join replaces itself).
[[nodiscard]] bool JoinWouldReplace(const SetOnDisk& found, const std::string& outputPath);

// What the question before replacing adds for a link at the output path: the link is replaced,
// never what it points to. Empty for anything else.
[[nodiscard]] std::string ReplaceNote(const std::string& outputPath);

// The warning for a join the set's checksum file (or the record standing in for it) stopped;
// empty for any other outcome.
[[nodiscard]] std::string ChecksumWarning(const SetJoinResult& result);

// The verification of the set found when files of it are missing or damaged and its recovery
// parts can rebuild them; nothing otherwise. A set whose recovery parts cannot serve it is not
// hashed.
[[nodiscard]] std::optional<SetCheck> RecoveryCanRebuild(const SetOnDisk& found,
                                                         const KeepGoing& keepGoing);

// A file the repair could not rebuild or put in place, for its message.
[[nodiscard]] std::string UnrepairedFile(const SetRepair& repaired);

// Asks the dialog between two blocks of a routine's work whether the user wants it stopped. The
// routine may ask from several threads at once: the thread that runs the dialog takes the user's
// input and the answer, the others read it.
class CStopAnswer {
 public:
  CStopAnswer(CDialog& dialog, const bool& stopRequested)
      : m_dialog(dialog), m_stopRequested(stopRequested), m_owner(std::this_thread::get_id()) {}

  [[nodiscard]] KeepGoing AsKeepGoing() {
    return [this] {
      if (std::this_thread::get_id() == m_owner) {
        m_dialog.TakePendingInput();
        if (m_stopRequested) {
          m_stopped = true;
        }
      }
      return !m_stopped.load();
    };
  }

 private:
  CDialog& m_dialog;
  const bool& m_stopRequested;
  std::thread::id m_owner;
  std::atomic<bool> m_stopped{false};
};

}  // namespace kelvora
