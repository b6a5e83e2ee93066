// kelvora-cli and PAR2: verify and repair of a set that a PAR2 set protects (or of any PAR2 set),
// and protect, which adds recovery to a set that exists.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "cli/arguments.h"
#include "cli/messages.h"
#include "engine/ops/split_plan.h"
#include "engine/sets/set_on_disk.h"

namespace kelvora::cli {

// Checks the set found (from the file `given`) against its reference and its PAR2 set; the exit
// status.
[[nodiscard]] int RunPar2Verify(const SetOnDisk& found, const std::string& given,
                                const Console& console);

// Repairs the set found from its PAR2 set and its recovery parts; the exit status.
[[nodiscard]] int RunPar2Repair(const SetOnDisk& found, const std::string& given,
                                const Console& console);

// The same before a join: nothing when the join may go on, else the exit status once reported.
[[nodiscard]] std::optional<int> RepairWithPar2BeforeJoin(const SetOnDisk& found,
                                                          const Console& console);

// When to choose recovery parts and when a PAR2 set, for the help of split and protect.
inline constexpr const char* RECOVERY_CHOICE =
    "Recovery parts (NAME.r01 ...) rebuild any N lost or damaged files, and scattered damage "
    "far beyond that (N damaged 64 KiB blocks in each stripe row), at far less cost in time; "
    "only kelvora-cli reads them. A PAR2 set (--par2: NAME.par2 and NAME.volA+B.par2) is "
    "read by any par2 client (par2cmdline, MultiPar, news readers and download managers): "
    "choose it for a receiver who may not have kelvora-cli.";

// The footer of protect's help.
inline constexpr const char* PROTECT_EXAMPLES =
    "The set is verified against its checksum file first, when it has one: a set that does not "
    "verify is refused, since recovery made from it would seal the damage in. A set with no "
    "checksum file gets one with the recovery parts.\n"
    "\n"
    "Examples:\n"
    "  kelvora-cli protect report.dlv --recovery 2    # report.r01, report.r02\n"
    "  kelvora-cli protect backup.7z.001 --recovery 10%\n"
    "  kelvora-cli protect x00 --par2                 # GNU split: x.par2 ...\n"
    "  kelvora-cli protect report.dlv --par2 --recovery 20% --block-size 64K\n";

// Adds --par2 (its help `par2Help`, then when to choose it) and --block-size, which needs it.
void AddPar2Options(CLI::App& parser, Arguments& arguments, const std::string& par2Help);

// Adds protect's arguments and options to its parser.
void AddProtectOptions(CLI::App& parser, Arguments& arguments);

// Says what became of the PAR2 set a split wrote, when it asked for one; the exit status.
[[nodiscard]] int ReportPar2OfSplit(const SplitRun& run, const Console& console);

// Adds recovery parts or a PAR2 set to the set of arguments.path.
[[nodiscard]] int RunProtect(const Arguments& arguments, const Console& console);

}  // namespace kelvora::cli
