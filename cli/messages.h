// What kelvora-cli says: errors as "kelvora-cli: PATH: reason" on standard error, sizes for
// people, and the system's reasons.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/format/path_names.h"
#include "engine/ops/split.h"

namespace kelvora::cli {

inline constexpr const char* PROGRAM_NAME = "kelvora-cli";

// Exit statuses of the tool.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;  // the operation failed or was refused, or parts are missing
inline constexpr int EXIT_USAGE = 2;   // the command line is wrong

// Why a file that exists was not replaced, after its name.
inline constexpr const char* FORCE_HINT =
    "already exists; nothing was written (add --force to replace it)";

class JsonReport;

// Where the tool writes, and how much it says.
struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool showProgress = false;  // draw a progress bar on `err`
  bool quiet = false;         // no success message
  bool verbose = false;       // say each file a split creates (on `out`, else `err` with JSON)
  // With --json: what the command's JSON report holds, filled as the command learns it.
  JsonReport* report = nullptr;

  // Where a split says each file it creates; nullptr when it says none.
  [[nodiscard]] std::FILE* Creations() const {
    return verbose ? (report != nullptr ? err : out) : nullptr;
  }
};

// `name` as a shell reads it back, the way coreutils quotes file names: as it is when every
// character is one the shell takes literally, else in single quotes, a quote mark as \' and each
// control byte (or byte that is not a character of the locale) as $'\n' or $'\ooo' outside them:
// 'a'$'\n''b.dlv'. A name in a message can then break no line, reach no terminal as an escape
// sequence, and be pasted back into a command. `always` puts even such a plain name in single
// quotes, for a word quoted within a sentence ('splt').
[[nodiscard]] std::string Quote(const std::string& name, bool always = false);

// True when the locale's character set is UTF-8, so "→" and "…" can be written.
[[nodiscard]] bool LocaleIsUtf8();

// "→" in a UTF-8 locale, else "->".
[[nodiscard]] const char* Arrow();

// "…" in a UTF-8 locale, else "...".
[[nodiscard]] const char* Ellipsis();

// "kelvora-cli: PATH: reason" (or "kelvora-cli: reason" when `path` is empty) and a newline; the
// path is quoted.
void PrintError(std::FILE* stream, const std::string& path, const std::string& reason);

// A usage error and the hint to the help of `command` (the tool's own help when empty).
void PrintUsageError(std::FILE* stream, const std::string& reason, const std::string& command);

// Flushes and closes `stream`, standard output at exit, as coreutils' close_stdout does: a write
// or close that failed is an error, said in one line on `err` ("kelvora-cli: write error: No
// space left on device"). A stream that was never open and got nothing is no error. Returns
// `status`, or EXIT_FAILED in place of EXIT_DONE when the output failed.
[[nodiscard]] int CloseOutput(std::FILE* stream, std::FILE* err, int status);

// Gives standard output, when it is not a terminal, a buffer that holds any help or report
// whole: a write that fails then fails at CloseOutput, which can tell the system's reason.
void BufferStandardOutput();

// Opens /dev/null, for reading only, in place of any of standard input, output and error that is
// closed: no file the tool opens can then take their numbers, and a write to a closed standard
// output fails as it should.
void HoldStandardStreams();

// The system's text for an error number; "unknown reason" for 0.
[[nodiscard]] std::string SystemReason(int error);

// The reasons a split, of a part set or of numbered pieces, checked or not, gives for a file it
// could not create or write, or a source it could not read, each with the system's reason. What
// the split left follows them ("; the set is incomplete").
[[nodiscard]] std::string CannotCreateReason(int error);
[[nodiscard]] std::string WriteFailedReason(int error);
// A read that failed with no error from the system: the source ended before its size.
[[nodiscard]] std::string ReadFailedReason(int error);
[[nodiscard]] std::string ChecksumNotWrittenReason(int error);
// The recovery code does not always tell the system's reason; the text then goes without it.
[[nodiscard]] std::string RecoveryNotWrittenReason(int error);

// Why the file at `path` cannot be read as a regular file: the system's reason, or what it is
// instead ("is a directory").
[[nodiscard]] std::string WhyNotReadable(const std::string& path);

// A byte count for people: "812 bytes", "100 KiB", "1.25 MiB", "3.5 GiB" (1024-based, at most
// two decimals, trailing zeros dropped).
[[nodiscard]] std::string HumanSize(std::uint64_t bytes);

// "254800 bytes (248.83 KiB)"; just "N bytes" below 1 KiB.
[[nodiscard]] std::string ExactSize(std::uint64_t bytes);

// "248.83 KiB, 254800 bytes"; just "N bytes" below 1 KiB.
[[nodiscard]] std::string SizeForPeople(std::uint64_t bytes);

// The absolute directory a path's file is in, for messages.
[[nodiscard]] std::string DirectoryOf(const std::string& path);

// The figures of a split request, for the reasons its part size or count is refused.
struct SplitFigures {
  std::uint32_t sourceSize = 0;
  std::uint64_t partSize = 0;
  std::optional<int> askedCount;  // the number of files asked for with --parts, if it was
};

// Why the part size or number of files of a split is refused, in the CLI's words and naming the
// option that set it: a usage error. Empty for Accepted.
[[nodiscard]] std::string SizeRefusal(PartSizeCheck check, const SplitFigures& figures);
[[nodiscard]] std::string SizeRefusal(SplitRequestCheck check, const SplitFigures& figures);

// Why a checksum file beside a set is refused: its lines name files that are not of the set
// (`strayNames`, the first few named), or they cannot be read as the set's.
[[nodiscard]] std::string ChecksumFileRefusal(const std::vector<std::string>& strayNames);

// Why a source smaller than the smallest part cannot be split.
[[nodiscard]] std::string SourceTooSmallReason(std::uint32_t sourceSize);

}  // namespace kelvora::cli
