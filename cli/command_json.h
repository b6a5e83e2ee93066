// What the JSON report of split, join, verify and repair holds (beside version, command,
// outcome, warnings and errors), and the help that lists its fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_report.h"
#include "engine/ops/join_set.h"
#include "engine/ops/repair.h"

namespace kelvora::cli {

// A file a split wrote, and its size; none for a piece that went to a --filter command.
struct WrittenFile {
  std::string name;
  std::optional<std::uint64_t> size;
};

// What a split wrote.
struct WrittenSet {
  std::string source;              // as given, "-" for standard input
  bool pieces = false;             // numbered pieces rather than a .dlv set
  std::vector<WrittenFile> files;  // the head part or first piece first
  std::uint64_t sourceSize = 0;    // the bytes split
  std::vector<std::string> recoveryParts;
  std::string checksumFile;  // "" when none was written
};

// outcome "written": source, layout, files (name, size), source_size, recovery_parts,
// checksum_file.
void ReportSplit(JsonReport& report, const WrittenSet& written);

// outcome "joined", "not-a-set", "parts-missing", "damaged", "output-exists" or "failed": kind,
// files (name, present), output, size, checksum_file, rebuilt_line.
void ReportJoin(JsonReport& report, const SetJoinResult& result);

// outcome "verified", "damaged", "no-checksum-file", "checksum-file-damaged",
// "checksum-file-unreadable" or "checksum-file-link": checksum_file,
// files (name, role, state, damaged_blocks), source (name, state), lost_count,
// recovery_count, repairable.
void ReportVerify(JsonReport& report, const SetCheck& check);

// outcome "repaired", "nothing-to-repair", "too-many-lost", "failed", or verify's for a checksum
// file it cannot use: checksum_file, rebuilt, checksum_rewritten, and
// verify's files, lost_count and recovery_count as found before the repair.
void ReportRepair(JsonReport& report, const SetRepair& repaired);

// The help of --json, and the fields of each command's report for its help's footer.
inline constexpr const char* JSON_HELP =
    "Print one JSON object on standard output in place of the messages (fields below); errors "
    "still go to standard error";
inline constexpr const char* JSON_COMMON_FIELDS =
    "With --json the command prints one JSON object, on one line, with the fields:\n"
    "  version               1: the fields keep their names and meanings while it\n"
    "                        stays (new ones may come)\n"
    "  command               the command's name\n"
    "  outcome               how it ended (below); \"usage\" for a wrong command\n"
    "                        line, \"interrupted\" for a stop, \"failed\" for another\n"
    "                        failure\n"
    "  warnings              the warnings given, each a string\n"
    "  errors                the errors given, each a string (\"PATH: reason\")\n";
inline constexpr const char* SPLIT_JSON_FIELDS =
    "  outcome               \"written\", or \"empty\" for an empty standard input\n"
    "  source                the file split, \"-\" for standard input\n"
    "  layout                \"kelvora\" (NAME.dlv ...) or \"numbered\" (NAME.EXT.001)\n"
    "  files                 each file of the set in order: name, size (bytes; null\n"
    "                        for a piece given to --filter)\n"
    "  source_size           the bytes split\n"
    "  recovery_parts        the recovery parts written, each a name\n"
    "  checksum_file         the checksum file written; null for none\n";
inline constexpr const char* JOIN_JSON_FIELDS =
    "  outcome               \"joined\", \"not-a-set\", \"parts-missing\", \"damaged\",\n"
    "                        \"output-exists\" or \"failed\"\n"
    "  kind                  \"kelvora\", \"numbered\" or \"gnu-split\"; null for no set\n"
    "  files                 each file of the set in order: name, present (true\n"
    "                        or false)\n"
    "  output                the file written; null on standard output or before\n"
    "                        one is chosen\n"
    "  size                  the bytes of the rebuilt file; null unless joined\n"
    "  checksum_file         the checksum file the set was checked against; null\n"
    "                        for none\n"
    "  rebuilt_line          whether that file has a line for the rebuilt file;\n"
    "                        null without one\n";
inline constexpr const char* VERIFY_JSON_FIELDS =
    "  outcome               \"verified\", \"damaged\", \"no-checksum-file\",\n"
    "                        \"checksum-file-damaged\", \"checksum-file-unreadable\" or\n"
    "                        \"checksum-file-link\"\n"
    "  checksum_file         the checksum file the set is checked against\n"
    "  files                 each file of the set, then each recovery part: name,\n"
    "                        role (\"part\" or \"recovery\"), state (\"ok\", \"damaged\"\n"
    "                        or \"missing\"), damaged_blocks (a count; null for a\n"
    "                        good file or without block checksums)\n"
    "  source                the original file: name, state; null when not listed\n"
    "  lost_count            the files missing or damaged\n"
    "  recovery_count        the recovery parts\n"
    "  checksum_file_stale   true when the recovery parts must write it again\n"
    "  repairable            true when repair can make the set whole\n";
inline constexpr const char* REPAIR_JSON_FIELDS =
    "  outcome               \"repaired\", \"nothing-to-repair\", \"too-many-lost\",\n"
    "                        \"failed\", or verify's for a checksum file it cannot use\n"
    "  checksum_file         the checksum file of the set\n"
    "  rebuilt               the files rebuilt and put in place, each a name\n"
    "  checksum_rewritten    true when it was written again\n"
    "  files, lost_count     as verify gives them, before the repair\n"
    "  recovery_count        as verify gives it\n";
inline constexpr const char* JSON_NAMES =
    "A byte of a name that is not UTF-8 is written \\udcXX (XX the byte), as Python's "
    "surrogateescape reads it: open() of the string opens the file.\n";

}  // namespace kelvora::cli
