// The split into numbered pieces: for a source a part set cannot hold, when asked for, and for
// standard input; beside RunSplit, which writes part sets.
#pragma once

#include <optional>
#include <string>

#include "cli/arguments.h"
#include "cli/messages.h"

namespace kelvora::cli {

// Splits into numbered pieces when that is the layout the arguments and the source come to, and
// returns the exit status; nothing when a part set is to be written (or refused) as RunSplit
// does.
[[nodiscard]] std::optional<int> RunPieceSplit(const Arguments& arguments, const Console& console);

// The head part a split writes: --output, or in the folder --output names (ending in '/'), or
// beside the source, named after the source.
[[nodiscard]] std::string HeadPartPathOf(const Arguments& arguments);

// Why --output cannot name a head part (it does not end in dlv), for a usage error; "" when it
// can, or names a folder.
[[nodiscard]] std::string HeadPartRefusal(const Arguments& arguments);

}  // namespace kelvora::cli
