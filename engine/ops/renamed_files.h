// Files of a set found whole under other names in its folder (a download renamed
// report(1).d03), by their content: put back under the set's names before a repair rebuilds
// anything.
#pragma once

#include <string>
#include <vector>

#include "engine/copy/keep_going.h"
#include "engine/copy/progress.h"
#include "engine/ops/repair.h"

namespace kelvora {

struct RenamedCopy {
  std::string path;     // the set's name of a file found missing or damaged
  std::string foundAs;  // a file of the folder that holds its bytes
};

// Looks for the files `check` found missing or damaged among the other regular files of the
// set's folder: one of the same size whose first 64 KiB block has the block checksum the
// recovery parts' record gives (where there is one), then whose SHA-256 is the reference's.
// Reads nothing when no file is lost, and never a file of the set or a symbolic link.
[[nodiscard]] std::vector<RenamedCopy> FindRenamedCopies(const SetCheck& check,
                                                         const KeepGoing& keepGoing = {});

struct RepairWithCopies {
  std::vector<RenamedCopy> restored;  // put back under the set's names, each checked
  std::string failedPath;             // a copy that could not be put back, when one could not
  int error = 0;
  SetRepair repair;  // the repair of what was still lost, on the set as found again
};

// Verifies the set found, puts back each file found under another name (a checked copy renamed
// over the set's name; a link there is refused), then repairs what is still lost as
// RepairFoundSet does.
[[nodiscard]] RepairWithCopies RepairFoundSetWithCopies(const SetOnDisk& found,
                                                        ProgressSink& progress,
                                                        const KeepGoing& keepGoing);

}  // namespace kelvora
