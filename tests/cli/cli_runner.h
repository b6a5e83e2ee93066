// Runs the built kelvora-cli as a shell would, for the tests of its behaviour end to end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kelvora::test {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A stdoutPath for RunCli: the tool starts with standard output closed.
inline constexpr const char* CLOSED_STDOUT = "<closed>";

// The built tool's command line for `args` as exec takes it; `storage` holds its strings.
std::vector<char*> CommandLine(const std::vector<std::string>& args,
                               std::vector<std::string>& storage);

// Runs the built kelvora-cli with `args` in a UTF-8 locale; its standard output is read from a
// pipe (or goes to the file stdoutPath, opened for appending, or is CLOSED_STDOUT), its errors
// go to a file of `dir`, its standard input is the test's own or the file stdinPath.
CliRun RunCli(const TempDir& dir, const std::vector<std::string>& args,
              const std::string& stdoutPath = "", const std::string& stdinPath = "");

// Runs the built kelvora-cli with a terminal of `columns` columns as its standard output and
// error; returns all it wrote there.
std::string RunCliOnTerminal(const std::vector<std::string>& args, int columns);

// The arguments as one line, for a failure's message.
std::string Describe(const std::vector<std::string>& args);

// A stream (through fopencookie with WriteAndMaybeRaise) that keeps what is written and raises
// `signal` when the progress bar is first redrawn: a stop in the middle of a command however
// fast the machine is.
struct RaisingStream {
  int signal;
  bool raised = false;
  std::string text;
};
ssize_t WriteAndMaybeRaise(void* cookie, const char* data, std::size_t size);

}  // namespace kelvora::test
