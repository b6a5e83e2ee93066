// The split into numbered pieces: for a source a part set cannot hold, when asked for, and for
// standard input; beside RunSplit, which writes part sets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/messages.h"
#include "engine/ops/split_plan.h"

namespace kelvora::cli {

// The split the arguments ask for, as the engine plans it.
[[nodiscard]] SplitRequest SplitRequestOf(const Arguments& arguments);

// Runs a plan of numbered pieces and reports it; the exit status.
[[nodiscard]] int RunPlannedPieces(SplitPlan& plan, const Arguments& arguments,
                                   const Console& console);

// The files a failed split removed, for its message: "removed what it wrote (a, b … c)".
[[nodiscard]] std::string RemovedText(const std::vector<std::string>& removed);

// The lines after a split's first: its checksum file and recovery parts, the command that checks
// them, and `rebuild`, a command that rebuilds the file without this program (none of the two
// when "": the pieces went to a command).
void ReportSidecars(const std::string& checksumPath, const std::vector<std::string>& recoveryPaths,
                    const std::string& rebuild, const Console& console);

// The head part a split writes: --output, or in the folder --output names (ending in '/'), or
// beside the source, named after the source.
[[nodiscard]] std::string HeadPartPathOf(const Arguments& arguments);

// Why --output cannot name a head part (it does not end in dlv), for a usage error; "" when it
// can, or names a folder.
[[nodiscard]] std::string HeadPartRefusal(const Arguments& arguments);

}  // namespace kelvora::cli
