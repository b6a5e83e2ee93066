// The commands of kelvora-cli, apart from reading the command line, so tests can reach them.
#pragma once

#include "cli/arguments.h"
#include "cli/messages.h"

namespace kelvora::cli {

// Splits the source into a part set (after every rule and the overwrite check).
[[nodiscard]] int RunSplit(const Arguments& arguments, const Console& console);

// Reports what the set of the file given holds, as lines or as one JSON object.
[[nodiscard]] int RunInfo(const Arguments& arguments, const Console& console);

// Joins the set of the file given into the output file or onto standard output.
[[nodiscard]] int RunJoin(const Arguments& arguments, const Console& console);

}  // namespace kelvora::cli
