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

// What the join panel shows of a set found: the outcome an inspection of a part set gives (other
// tools' sets and numbered pieces are told the same way), the texts of its value boxes and the
// figures its messages name.
struct PanelFigures {
  InspectionOutcome outcome = InspectionOutcome::HeadNotOpened;
  std::string fileCount;     // "No of files"
  std::string foundCount;    // "Files found", while files are missing
  std::string originalSize;  // "Original Filesize", once every file is there
  std::string partSize;      // "Splitted Filesize"
  int partCount = 0;         // the files of the set, for the message of a join
  int missingCount = 0;
  std::string rebuiltName;  // the file the message about missing files names
};

// The figures of a part set from its inspection (a head part that did not open or has no header
// gives only its outcome), of other sets from the files found.
[[nodiscard]] PanelFigures PanelFiguresOf(const SetOnDisk& found);

// True when a join of the set found would replace the file at `outputPath`: the set is whole
// (a part set whose inspection found every part, or pieces none of which is missing) and the
// output a file with content that is none of the set's files, or a symbolic link (which the join
// replaces itself).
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
