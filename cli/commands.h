// The commands of kelvora-cli, apart from parsing the command line, so tests can reach them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/join.h"

namespace kelvora::cli {

struct SplitIntegrity;

// Exit statuses of the tool.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;  // the operation failed or was refused, or parts are missing
inline constexpr int EXIT_USAGE = 2;   // the command line is wrong

// Bytes of a part size written as a number with an optional unit: none for kilobytes as the
// window takes them, B for bytes, K or KB for 1024 bytes, M or MB for 1048576 bytes (any case).
// The byte count is floor(number × unit). Nothing when the text is not such a size.
[[nodiscard]] std::optional<std::uint64_t> ParsePartSize(const std::string& text);

struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool showProgress = false;  // draw a progress bar on `err`
  bool quiet = false;         // no success message
};

// Splits `source` into a part set with parts of partSize bytes, the head part at headPath
// (the proposed head-part name when empty). Applies the request rules first. With `integrity`,
// also writes what it asks for beside the set.
[[nodiscard]] int RunSplit(const std::string& source, std::uint64_t partSize,
                           const std::string& headPath, const Console& console,
                           const SplitIntegrity* integrity = nullptr);

// Reports what the inspection of a head part finds.
[[nodiscard]] int RunInfo(const std::string& headPath, const Console& console);

// Inspects, then joins a set into outputPath (the original file's name from the checksum file,
// else the rebuilt name, when empty). With a checksum file beside the set, checks every part and
// the rebuilt file against it; `repair` repairs the set first when it must.
[[nodiscard]] int RunJoin(const std::string& headPath, const std::string& outputPath,
                          const Console& console, bool repair = false);

// Reports a join's outcome; the exit status.
[[nodiscard]] int ReportJoinResult(const JoinResult& result, const Console& console);

}  // namespace kelvora::cli
