// kelvora-cli: splits a file into a part set, reports on a set, and joins a set back together.
#include <unistd.h>

#include <clocale>

#include "cli/arguments.h"
#include "cli/command_table.h"

int main(int argc, char** argv) {
  using namespace kelvora::cli;
  // The character set only: numbers and messages stay as the C locale writes them.
  std::setlocale(LC_CTYPE, "");
  HoldStandardStreams();
  BufferStandardOutput();
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.arguments) {
    return CloseOutput(stdout, stderr, parsed.exitStatus);
  }
  Console console;
  console.quiet = parsed.arguments->quiet;
  console.verbose = parsed.arguments->verbose;
  // GNU split's --verbose draws no bar between the files it names.
  console.showProgress = !console.quiet && !console.verbose && ::isatty(STDERR_FILENO) == 1;
  return CloseOutput(stdout, stderr, RunCommand(*parsed.arguments, console));
}
