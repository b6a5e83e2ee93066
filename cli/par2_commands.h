// kelvora-cli and PAR2: verify and repair of a set that a PAR2 set protects (or of any PAR2 set),
// and protect, which adds recovery to a set that exists.
#pragma once

#include <optional>

#include "cli/arguments.h"
#include "cli/messages.h"
#include "engine/sets/set_on_disk.h"

namespace kelvora::cli {

// Checks the set found against its reference and its PAR2 set; the exit status.
[[nodiscard]] int RunPar2Verify(const SetOnDisk& found, const Console& console);

// Repairs the set found from its PAR2 set and its recovery parts; the exit status.
[[nodiscard]] int RunPar2Repair(const SetOnDisk& found, const Console& console);

// The same before a join: nothing when the join may go on, else the exit status once reported.
[[nodiscard]] std::optional<int> RepairWithPar2BeforeJoin(const SetOnDisk& found,
                                                          const Console& console);

// Adds recovery parts or a PAR2 set to the set of arguments.path.
[[nodiscard]] int RunProtect(const Arguments& arguments, const Console& console);

}  // namespace kelvora::cli
