// kelvora-cli: splits a file into a part set, reports on a set, and joins a set back together.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/signals.h"

int main(int argc, char** argv) {
  using namespace kelvora::cli;

  CLI::App app{
      "Kelvora cuts one file into a numbered part set (<name>.dlv, <name>.d01, ...) and puts "
      "such a set back together, byte for byte.",
      "kelvora-cli"};
  app.set_version_flag("--version", KELVORA_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "Show no progress bar and no success message");

  std::string source;
  std::string sizeText;
  std::string headPath;
  CLI::App* split = app.add_subcommand("split", "Split SOURCE into a part set");
  split->add_option("SOURCE", source, "The file to split")->required();
  split
      ->add_option("-s,--size", sizeText,
                   "Part size: a number with an optional unit: none for kilobytes (100, "
                   "39.0625), B bytes, K or KB 1024 bytes, M or MB 1048576 bytes (1.25M)")
      ->required();
  split->add_option(
      "-o,--output", headPath,
      "Head part to write (default: SOURCE up to its file name's first '.', then dlv)");

  std::string infoHead;
  CLI::App* info =
      app.add_subcommand("info", "Show what a part set holds and which parts are present");
  info->add_option("HEAD", infoHead, "The head part (.dlv) of the set")->required();

  std::string joinHead;
  std::string outputPath;
  CLI::App* join = app.add_subcommand("join", "Join a part set back into the rebuilt file");
  join->add_option("HEAD", joinHead, "The head part (.dlv) of the set")->required();
  join->add_option("-o,--output", outputPath,
                   "File to write (default: the rebuilt name stored in the set)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? EXIT_DONE : EXIT_USAGE;
  }

  Console console;
  console.quiet = quiet;
  console.showProgress = !quiet && ::isatty(STDERR_FILENO) == 1;

  InstallStopSignals();
  if (split->parsed()) {
    const std::optional<std::uint64_t> partSize = ParsePartSize(sizeText);
    if (!partSize) {
      std::fprintf(stderr,
                   "kelvora-cli: --size: '%s' is not a size (a number, then B, K, KB, M or MB)\n"
                   "Run with --help for more information.\n",
                   sizeText.c_str());
      return EXIT_USAGE;
    }
    return RunSplit(source, *partSize, headPath, console);
  }
  if (info->parsed()) {
    return RunInfo(infoHead, console);
  }
  return RunJoin(joinHead, outputPath, console);
}
