// The command line of kelvora-cli: what each command was asked to do, each option read once into
// its typed value, and the sizes and counts it takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ops/piece_set.h"
#include "engine/ops/split_plan.h"

namespace kelvora::cli {

enum class Command { Split, Info, Join, Verify, Repair, Protect };

// --recovery: a number of recovery parts, or a share of the set's part count.
struct RecoveryShare {
  int value = 0;
  bool percent = false;  // value is a percentage (0 to 100) of the part count

  // The recovery parts for a set of partCount files: a percentage is rounded up.
  [[nodiscard]] int CountFor(int partCount) const;
};

struct Arguments {
  Command command = Command::Split;
  bool quiet = false;
  bool verbose = false;            // split: say each file as it is created
  bool force = false;              // replace files that exist
  bool json = false;               // a JSON report in place of the messages
  std::string path;                // split: the source; the other commands: any file of the set
  std::vector<std::string> paths;  // info: every file given, one report each (path is the first)
  std::optional<std::uint64_t> partSize;
  std::optional<int> partCount;
  std::string output;       // split: the head part; join: the rebuilt file, "-" for standard output
  bool noChecksum = false;  // split: no checksum file
  std::optional<RecoveryShare> recovery;   // split, protect: recovery parts or blocks to write
  bool par2 = false;                       // split, protect: a PAR2 set instead of recovery parts
  std::optional<std::uint64_t> blockSize;  // --par2: the PAR2 block size
  bool repair = false;
  // split: a part set, numbered pieces, or whichever holds the source (--dlv, --pieces)
  LayoutRequest layout = LayoutRequest::Fitting;  // join: repair the set first when it must
  bool noVerify = false;                          // join: no check against the checksum file
  std::optional<LineCut> lines;                   // split: --lines, --line-bytes or --parts l/N
  std::optional<char> separator;                  // split: --separator, what ends a line
  std::string filter;  // split: --filter, the command each piece is written to
};

// What reading the command line came to: arguments to act on, or an exit status when it was
// help, the version, or wrong (the help or the error has been printed then).
struct ParsedCommandLine {
  std::optional<Arguments> arguments;
  int exitStatus = 0;
};

[[nodiscard]] ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// Bytes of a size written as a number with an optional unit, as coreutils reads them: none for
// kilobytes as the window takes them (1024 bytes), B for bytes; K, M, G, T and KiB, MiB, GiB, TiB
// for powers of 1024; KB, MB, GB, TB for powers of 1000 (any case). The byte count is
// floor(number × unit). Nothing when the text is not such a size.
[[nodiscard]] std::optional<std::uint64_t> ParsePartSize(const std::string& text);

// A count of files: a whole decimal number from 1. Nothing otherwise.
[[nodiscard]] std::optional<int> ParsePartCount(const std::string& text);

// A --recovery value: a whole number from 0, or a percentage from 0% to 100%. Nothing otherwise.
[[nodiscard]] std::optional<RecoveryShare> ParseRecovery(const std::string& text);

// The command closest to a misspelt one, or nothing when none is close.
[[nodiscard]] std::optional<std::string> SuggestCommand(const std::string& word);

}  // namespace kelvora::cli
