// kelvora-cli: splits a file into a part set, reports on a set, and joins a set back together.
#include <unistd.h>

#include "cli/arguments.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
  using namespace kelvora::cli;
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.arguments) {
    return parsed.exitStatus;
  }
  Console console;
  console.quiet = parsed.arguments->quiet;
  console.showProgress = !console.quiet && ::isatty(STDERR_FILENO) == 1;
  return RunCommand(*parsed.arguments, console);
}
