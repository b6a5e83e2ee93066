// kelvora-cli: splits a file into a part set, reports on a set, and joins a set back together.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/integrity_commands.h"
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
  SplitIntegrity integrity;
  bool noChecksum = false;
  split->add_flag("--no-checksum", noChecksum,
                  "Write no checksum file (<name>.sha256, checked by sha256sum -c)");
  split
      ->add_option("--recovery", integrity.recovery,
                   "Also write N recovery parts (<name>.r01 ...), or N% of the part count; any "
                   "N lost or damaged files of the set can then be rebuilt by repair")
      ->check([](const std::string& text) {
        return IsRecoveryText(text) ? std::string() : "'" + text + "' is not a count or N%";
      });

  std::string infoHead;
  CLI::App* info =
      app.add_subcommand("info", "Show what a part set holds and which parts are present");
  info->add_option("HEAD", infoHead, "The head part (.dlv) of the set")->required();

  std::string joinHead;
  std::string outputPath;
  CLI::App* join = app.add_subcommand("join", "Join a part set back into the rebuilt file");
  join->add_option("HEAD", joinHead, "The head part (.dlv) of the set")->required();
  join->add_option("-o,--output", outputPath,
                   "File to write (default: the original name in the checksum file, else the "
                   "rebuilt name stored in the set)");
  bool repairFirst = false;
  join->add_flag("--repair", repairFirst,
                 "Rebuild lost or damaged parts from the recovery parts first");

  std::string checkedFile;
  CLI::App* verify = app.add_subcommand(
      "verify", "Check every file of a set against its checksum file (exit 1: damaged or missing)");
  verify->add_option("FILE", checkedFile, "Any file of the set, or its checksum file")->required();
  std::string repairedFile;
  CLI::App* repair = app.add_subcommand(
      "repair", "Rebuild the lost or damaged files of a set from its recovery parts");
  repair->add_option("FILE", repairedFile, "Any file of the set, or its checksum file")->required();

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
    if (noChecksum && !integrity.recovery.empty()) {
      std::fprintf(stderr,
                   "kelvora-cli: --recovery needs the checksum file: leave out "
                   "--no-checksum\n");
      return EXIT_USAGE;
    }
    integrity.checksum = !noChecksum;
    return RunSplit(source, *partSize, headPath, console, &integrity);
  }
  if (info->parsed()) {
    return RunInfo(infoHead, console);
  }
  if (verify->parsed()) {
    return RunVerify(checkedFile, console);
  }
  if (repair->parsed()) {
    return RunRepair(repairedFile, console);
  }
  return RunJoin(joinHead, outputPath, console, repairFirst);
}
