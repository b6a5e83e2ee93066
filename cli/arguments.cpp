#include "cli/arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "cli/help.h"
#include "cli/integrity_commands.h"
#include "cli/messages.h"

namespace kelvora::cli {

namespace {

constexpr const char* COMMANDS[] = {"split", "info", "join", "verify", "repair"};
// Edits (Levenshtein distance) a misspelt command may be from a command to be suggested.
constexpr std::size_t MAX_SUGGESTION_DISTANCE = 2;

constexpr const char* SIZE_HELP =
    "Part size: a number with an optional unit. No unit means kilobytes as the window takes "
    "them (100, 39.0625); B bytes; K, KB or KiB 1024 bytes; M, MB or MiB 1048576 bytes; G, GB or "
    "GiB 1073741824 bytes (1.25M). K and KB are 1024 bytes too, not 1000. Every file of the set "
    "but the last is this long: at least 4096 bytes, less than SOURCE, and at most 100 files";
constexpr const char* PARTS_HELP =
    "Number of files of the set (at most 100), all of one size but the last: the smallest part "
    "size that gives N files. Give --size or --parts";

constexpr const char* MAIN_FOOTER =
    "Run 'kelvora-cli COMMAND --help' for a command's arguments and options.\n"
    "\n"
    "Examples:\n"
    "  kelvora-cli split report.doc --size 1.25M\n"
    "  kelvora-cli info report.d03\n"
    "  kelvora-cli join report.dlv --output copy.doc\n";
constexpr const char* SPLIT_FOOTER =
    "Examples:\n"
    "  kelvora-cli split report.doc --size 1.25M      # report.dlv, report.d01, ...\n"
    "  kelvora-cli split report.doc --parts 7         # 7 files of one size\n"
    "  kelvora-cli split report.doc -s 100KiB -o /mnt/stick/report.dlv\n"
    "  kelvora-cli split big.iso --size 1GiB --force  # replace an earlier set\n";
constexpr const char* SET_NOTE =
    "A set from another tool is given by one of its pieces: NAME.001, NAME.002, ... (any of "
    "them; the rebuilt file is NAME) or GNU split's pieces xaa, xab, ... (the first piece, any "
    "prefix; give the rebuilt name with --output). Missing pieces in the middle are found and "
    "named; a piece missing at the end cannot be seen.\n";
constexpr const char* INFO_FOOTER =
    "Examples:\n"
    "  kelvora-cli info report.dlv\n"
    "  kelvora-cli info report.d05 --json\n"
    "  kelvora-cli info backup.tar.001\n";
constexpr const char* JOIN_FOOTER =
    "Examples:\n"
    "  kelvora-cli join report.dlv                    # writes report.doc\n"
    "  kelvora-cli join report.d03 -o copy.doc -f     # any file of the set; replace\n"
    "  kelvora-cli join report.dlv -o - | gzip > report.doc.gz\n"
    "  kelvora-cli join backup.tar.001                # writes backup.tar\n"
    "  kelvora-cli join xaa --output photo.jpg        # GNU split's pieces\n";

constexpr const char* STANDARD_INPUT_REFUSAL =
    "cannot split standard input: the source must be a regular file whose size is known, since "
    "a set's head part holds its part count; save it to a file first";

bool EqualsIgnoringCase(const std::string& text, const char* word) {
  return text.size() == std::strlen(word) &&
         std::equal(text.begin(), text.end(), word, [](char a, char b) {
           const auto lower = [](char c) {
             return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(a) == lower(b);
         });
}

std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The first word of the command line that is not an option: the command the user meant.
std::optional<std::string> CommandWord(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      return i + 1 < argc ? std::optional<std::string>(argv[i + 1]) : std::nullopt;
    }
    if (argv[i][0] != '-' || argv[i][1] == '\0') {
      return std::string(argv[i]);
    }
  }
  return std::nullopt;
}

// Prints a usage error with the hint to the help of `command`; the exit status for it.
ParsedCommandLine UsageFailure(const std::string& reason, const std::string& command) {
  PrintUsageError(stderr, reason, command);
  ParsedCommandLine parsed;
  parsed.exitStatus = EXIT_USAGE;
  return parsed;
}

// The text of a usage error without CLI11's own trailing hint.
std::string UsageReason(const CLI::Error& error) {
  std::string reason = error.what();
  if (!reason.empty() && reason.back() == '\n') {
    reason.pop_back();
  }
  return reason;
}

}  // namespace

std::optional<std::uint64_t> ParsePartSize(const std::string& text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  double number = 0.0;
  const auto [numberEnd, error] = std::from_chars(begin, end, number, std::chars_format::fixed);
  if (error != std::errc{} || !std::isfinite(number) || number < 0.0) {
    return std::nullopt;
  }
  struct Unit {
    const char* name;
    double bytes;
  };
  static constexpr Unit UNITS[] = {
      {"", 1024.0},        {"B", 1.0},           {"K", 1024.0},         {"KB", 1024.0},
      {"KiB", 1024.0},     {"M", 1048576.0},     {"MB", 1048576.0},     {"MiB", 1048576.0},
      {"G", 1073741824.0}, {"GB", 1073741824.0}, {"GiB", 1073741824.0},
  };
  const std::string unitText(numberEnd, end);
  const Unit* const unit = std::find_if(std::begin(UNITS), std::end(UNITS), [&](const Unit& u) {
    return EqualsIgnoringCase(unitText, u.name);
  });
  if (unit == std::end(UNITS)) {
    return std::nullopt;
  }
  const double unitBytes = unit->bytes;
  const double bytes = std::floor(number * unitBytes);
  if (bytes >= 9007199254740992.0) {  // 2^53: beyond any file, and no longer exact
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(bytes);
}

std::optional<int> ParsePartCount(const std::string& text) {
  int count = 0;
  const char* const end = text.data() + text.size();
  const auto [numberEnd, error] = std::from_chars(text.data(), end, count);
  if (error != std::errc{} || numberEnd != end || count < 1 || text[0] == '+') {
    return std::nullopt;
  }
  return count;
}

std::optional<std::string> SuggestCommand(const std::string& word) {
  std::optional<std::string> best;
  std::size_t bestDistance = MAX_SUGGESTION_DISTANCE + 1;
  for (const char* command : COMMANDS) {
    const std::size_t distance = EditDistance(word, command);
    if (distance < bestDistance) {
      best = command;
      bestDistance = distance;
    }
  }
  return best;
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  if (const std::optional<std::string> word = CommandWord(argc, argv);
      word && std::none_of(std::begin(COMMANDS), std::end(COMMANDS),
                           [&](const char* command) { return *word == command; })) {
    const std::optional<std::string> suggestion = SuggestCommand(*word);
    return UsageFailure("unknown command '" + *word + "'" +
                            (suggestion ? "; did you mean '" + *suggestion + "'?"
                                        : std::string("; the commands are split, info, join, verify and repair")),
                        "");
  }

  Arguments arguments;
  std::string sizeText;
  std::string partsText;
  CLI::App app{
      "Kelvora cuts one file into a numbered part set (NAME.dlv, NAME.d01, ...) and puts such a "
      "set back together, byte for byte. It also joins sets of numbered pieces (NAME.001, ...) "
      "and GNU split's pieces (xaa, xab, ...).",
      PROGRAM_NAME};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "Show this help and exit");
  app.set_version_flag("--version", KELVORA_VERSION, "Show the version and exit");
  app.require_subcommand(1);
  app.fallthrough();
  app.footer(MAIN_FOOTER);
  app.add_flag("-q,--quiet", arguments.quiet,
               "Show no progress bar and no success message (errors are still shown)");

  CLI::App* split = app.add_subcommand("split", "Split SOURCE into a part set");
  split->add_option("SOURCE", arguments.path, "The file to split: a regular file of 4 KiB or more")
      ->required();
  CLI::Option* size = split->add_option("-s,--size", sizeText, SIZE_HELP)->type_name("SIZE");
  split->add_option("-n,--parts", partsText, PARTS_HELP)->type_name("N")->excludes(size);
  split
      ->add_option("-o,--output", arguments.output,
                   "Head part to write, ending in dlv (default: SOURCE up to its file name's first "
                   "'.', then "
                   "dlv); the other files of the set go beside it")
      ->type_name("HEAD");
  split->add_flag("-f,--force", arguments.force,
                  "Replace files of the set that exist (without it nothing is written when any "
                  "does)");
  split->add_flag("--no-checksum", arguments.noChecksum,
                  "Write no checksum file (<name>.sha256, which sha256sum -c checks)");
  split
      ->add_option("--recovery", arguments.recovery,
                   "Also write N recovery parts (<name>.r01 ...), or N% of the part count: any N "
                   "lost or damaged files of the set can then be rebuilt by repair")
      ->type_name("N")
      ->check([](const std::string& text) {
        return IsRecoveryText(text) ? std::string() : "'" + text + "' is not a count or N%";
      });
  split->footer(SPLIT_FOOTER);

  CLI::App* info =
      app.add_subcommand("info", "Show what a set holds and which of its files are present");
  info->add_option("FILE", arguments.path,
                   "Any file of the set: the head part (.dlv), a continuation part (.d01 ...), "
                   "or a piece of a set from another tool")
      ->required();
  info->add_flag("--json", arguments.json,
                 "Print one JSON object: kind, head, extension, part_count, rebuilt_name, "
                 "part_size, rebuilt_size, present_count, missing_count, parts (name, present, "
                 "size), outcome");
  info->footer(std::string(SET_NOTE) + INFO_FOOTER);

  CLI::App* join = app.add_subcommand("join", "Join a set back into the file it was cut from");
  join->add_option("FILE", arguments.path,
                   "Any file of the set: the head part (.dlv), a continuation part (.d01 ...), "
                   "or a piece of a set from another tool")
      ->required();
  join->add_option("-o,--output", arguments.output,
                   "File to write (default: the rebuilt name stored in the set); '-' writes to "
                   "standard output")
      ->type_name("FILE");
  join->add_flag("-f,--force", arguments.force,
                 "Replace the output file if it exists (never a file of the set)");
  join->add_flag("--repair", arguments.repair,
                 "Rebuild lost or damaged files from the recovery parts first");
  join->add_flag("--no-verify", arguments.noVerify,
                 "Join without checking the set against its checksum file");
  join->footer(std::string(SET_NOTE) + JOIN_FOOTER);

  CLI::App* verify = app.add_subcommand(
      "verify", "Check every file of a set against its checksum file (exit 1: damaged or missing)");
  verify->add_option("FILE", arguments.path, "Any file of the set, or its checksum file (.sha256)")
      ->required();
  CLI::App* repair = app.add_subcommand(
      "repair", "Rebuild the lost or damaged files of a set from its recovery parts");
  repair->add_option("FILE", arguments.path, "Any file of the set, or its checksum file (.sha256)")
      ->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return parsed;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", KELVORA_VERSION);
    return parsed;
  } catch (const CLI::ParseError& error) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string reason = UsageReason(error);
    if (chosen.empty()) {
      return UsageFailure(reason.find("subcommand") != std::string::npos
                              ? "no command given; the commands are split, info, join, verify and repair"
                              : reason,
                          "");
    }
    return UsageFailure(reason, chosen.front()->get_name());
  }

  if (split->parsed()) {
    arguments.command = Command::Split;
    if (arguments.noChecksum && !arguments.recovery.empty()) {
      return UsageFailure("--recovery needs the checksum file: leave out --no-checksum", "split");
    }
    if (arguments.path == "-") {
      PrintError(stderr, "-", STANDARD_INPUT_REFUSAL);
      parsed.exitStatus = EXIT_USAGE;
      return parsed;
    }
    if (sizeText.empty() && partsText.empty()) {
      return UsageFailure(
          "split: give the part size with --size or the number of files with --parts", "split");
    }
    if (!sizeText.empty()) {
      arguments.partSize = ParsePartSize(sizeText);
      if (!arguments.partSize) {
        return UsageFailure("--size: '" + sizeText +
                                "' is not a size (a number, then none, B, K, KB, KiB, M, MB, "
                                "MiB, G, GB or GiB)",
                            "split");
      }
    } else {
      arguments.partCount = ParsePartCount(partsText);
      if (!arguments.partCount) {
        return UsageFailure(
            "--parts: '" + partsText + "' is not a number of files (a whole number from 1)",
            "split");
      }
    }
  } else if (verify->parsed()) {
    arguments.command = Command::Verify;
  } else if (repair->parsed()) {
    arguments.command = Command::Repair;
  } else {
    arguments.command = info->parsed() ? Command::Info : Command::Join;
  }
  parsed.arguments = arguments;
  return parsed;
}

}  // namespace kelvora::cli
