// kelvora-cli's checksum file and recovery parts: verify, repair, and the repair a join may ask
// for first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/messages.h"
#include "engine/ops/repair.h"

namespace kelvora::cli {

// Checks every file of the set `file` belongs to (or of the checksum file `file`).
[[nodiscard]] int RunVerify(const std::string& file, const Console& console);

// Says what the verification of a set found: each file that does not verify, and whether the
// set can be repaired; the exit status.
[[nodiscard]] int ReportVerification(const SetCheck& check, const std::string& given,
                                     const Console& console);

// Says what a repair did; nothing when the set is whole now, else the exit status.
[[nodiscard]] std::optional<int> ReportRepair(const SetRepair& repaired, const Console& console);

// Rebuilds the lost or damaged files of that set from its recovery parts.
[[nodiscard]] int RunRepair(const std::string& file, const Console& console);

// Repairs the set of `file` before a join when it has a checksum file and needs a repair;
// nothing when the join may go on, else the exit status once the failure has been reported.
[[nodiscard]] std::optional<int> RepairBeforeJoin(const std::string& file, const Console& console);

// The same for a set already found.
[[nodiscard]] std::optional<int> RepairFoundBeforeJoin(const SetOnDisk& found,
                                                       const Console& console);

}  // namespace kelvora::cli
