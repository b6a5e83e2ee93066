// The commands of kelvora-cli, apart from parsing the command line, so tests can reach them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace kelvora::cli {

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
// (the proposed head-part name when empty). Applies the request rules first.
[[nodiscard]] int RunSplit(const std::string& source, std::uint64_t partSize,
                           const std::string& headPath, const Console& console);

// Reports what the inspection of a head part finds.
[[nodiscard]] int RunInfo(const std::string& headPath, const Console& console);

// Inspects, then joins a set into outputPath (the rebuilt name when empty).
[[nodiscard]] int RunJoin(const std::string& headPath, const std::string& outputPath,
                          const Console& console);

}  // namespace kelvora::cli
