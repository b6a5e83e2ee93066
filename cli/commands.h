// The commands of kelvora-cli, apart from reading the command line, so tests can reach them.
#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/messages.h"

namespace kelvora::cli {

// Splits the source as the engine plans it: a part set or numbered pieces (split_command.cpp).
[[nodiscard]] int RunSplit(const Arguments& arguments, const Console& console);

// Reports what the set of the file given holds, as lines or as one JSON object.
[[nodiscard]] int RunInfo(const Arguments& arguments, const Console& console);

// RunInfo for each file given, in turn, a blank line between two reports; fails when any of
// them does.
[[nodiscard]] int RunInfoOfEach(const Arguments& arguments, const Console& console);

// Joins the set of the file given into the output file or onto standard output.
[[nodiscard]] int RunJoin(const Arguments& arguments, const Console& console);

// "a.dlv, a.d01 … a.d07" for the files of a set.
[[nodiscard]] std::string NameRange(const std::vector<std::string>& paths);

}  // namespace kelvora::cli
