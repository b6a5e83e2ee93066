// What kelvora-cli says: errors as "kelvora-cli: PATH: reason" on standard error, sizes for
// people, and the system's reasons.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/path_names.h"

namespace kelvora::cli {

inline constexpr const char* PROGRAM_NAME = "kelvora-cli";

// Exit statuses of the tool.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;  // the operation failed or was refused, or parts are missing
inline constexpr int EXIT_USAGE = 2;   // the command line is wrong

// Where the tool writes, and how much it says.
struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool showProgress = false;  // draw a progress bar on `err`
  bool quiet = false;         // no success message
};

// "kelvora-cli: PATH: reason" (or "kelvora-cli: reason" when `path` is empty) and a newline.
void PrintError(std::FILE* stream, const std::string& path, const std::string& reason);

// A usage error and the hint to the help of `command` (the tool's own help when empty).
void PrintUsageError(std::FILE* stream, const std::string& reason, const std::string& command);

// The system's text for an error number; "unknown reason" for 0.
[[nodiscard]] std::string SystemReason(int error);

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

}  // namespace kelvora::cli
