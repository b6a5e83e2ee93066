// The command line of kelvora-cli: its commands and options, the sizes and counts it takes, and
// the help it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvora::cli {

enum class Command { Split, Info, Join, Verify, Repair };

struct Arguments {
  Command command = Command::Split;
  bool quiet = false;
  bool force = false;  // replace files that exist
  bool json = false;   // info as one JSON object
  std::string path;    // split: the source; info and join: any file of the set
  std::optional<std::uint64_t> partSize;
  std::optional<int> partCount;
  std::string output;  // split: the head part; join: the rebuilt file, "-" for standard output
  bool noChecksum = false;  // split: no checksum file
  std::string recovery;     // split: recovery parts, a count or N% of the part count
  bool repair = false;      // join: repair the set first when it must
  bool noVerify = false;    // join: no check against the checksum file
};

// What reading the command line came to: arguments to act on, or an exit status when it was
// help, the version, or wrong (the help or the error has been printed then).
struct ParsedCommandLine {
  std::optional<Arguments> arguments;
  int exitStatus = 0;
};

[[nodiscard]] ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// Bytes of a part size written as a number with an optional unit: none for kilobytes as the
// window takes them, B for bytes, K, KB or KiB for 1024 bytes, M, MB or MiB for 1048576, G, GB or
// GiB for 1073741824 (any case). The byte count is floor(number × unit). Nothing when the text is
// not such a size.
[[nodiscard]] std::optional<std::uint64_t> ParsePartSize(const std::string& text);

// A count of files: a whole decimal number from 1. Nothing otherwise.
[[nodiscard]] std::optional<int> ParsePartCount(const std::string& text);

// The command closest to a misspelt one, or nothing when none is close.
[[nodiscard]] std::optional<std::string> SuggestCommand(const std::string& word);

}  // namespace kelvora::cli
