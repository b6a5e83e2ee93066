/*
 * Turns argv into typed arguments, or into a printed text and an exit status. ParseCommandLine
 * looks for the command word itself first, so that a misspelt command gets a suggestion, and only
 * then lets CLI11 parse. The command table supplies each subcommand's options, which write into
 * one shared Arguments object, and a check that runs after the parse for what its options must
 * satisfy together. Errors thrown by CLI11 are reworded by ReasonFor and leave through
 * UsageFailure. The value parsers for sizes, counts and recovery shares return nothing on bad text
 * instead of throwing.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "cli/command_table.h"
#include "cli/help.h"
#include "cli/messages.h"
#include "engine/ops/protect.h"

namespace kelvora::cli {

namespace {

// Edits (Levenshtein distance) a misspelt command may be from a command to be suggested.
constexpr std::size_t MAX_SUGGESTION_DISTANCE = 2;

constexpr const char* MAIN_FOOTER =
    "Run 'kelvora-cli COMMAND --help' for a command's arguments, options and examples.\n"
    "\n"
    "Examples:\n"
    "  kelvora-cli split report.doc --size 1.25M\n"
    "  kelvora-cli info report.d03\n"
    "  kelvora-cli join report.dlv --output copy.doc\n"
    "  kelvora-cli verify report.sha256\n";

// Folds ASCII letters only, so the locale has no influence. The length test must come first:
// std::equal reads as many characters from word as text has, and would run past the end of a
// shorter word.
bool EqualsIgnoringCase(const std::string& text, const char* word) {
  return text.size() == std::strlen(word) &&
         std::equal(text.begin(), text.end(), word, [](char a, char b) {
           const auto lower = [](char c) {
             return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(a) == lower(b);
         });
}

// Keeps a single row of the distance table, where row[j] is the cost of turning the first i
// characters of a into the first j of b. Case counts as a difference. "joim" is 1 from "join";
// "slpit" is 2 from "split", since a swap of neighbours costs two substitutions.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // row[j] still holds the previous row's value here. It is saved before being overwritten
      // because the next column needs it as its diagonal.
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
    // After "--" the next word is taken whatever it starts with; a "--" at the very end names no
    // command.
    if (std::strcmp(argv[i], "--") == 0) {
      return i + 1 < argc ? std::optional<std::string>(argv[i + 1]) : std::nullopt;
    }
    // A lone "-" counts as a word, not as an option.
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
  // arguments stays empty, which tells the caller to exit with this status instead of running a
  // command.
  parsed.exitStatus = EXIT_USAGE;
  return parsed;
}

// The text of an option's error from CLI11, without the option's name it starts with.
std::string ErrorAfterName(const CLI::Error& error) {
  std::string text = error.what();
  const std::size_t colon = text.find(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

// The option an error from CLI11 concerns ("--size" of "--size: ...").
std::string OptionOf(const CLI::Error& error) {
  const std::string text = error.what();
  return text.substr(0, text.find(':'));
}

// Words of the command line the parser `parser` did not take, quoted, in the order given.
std::string Unexpected(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    text += (text.empty() ? "" : " ") + Quote(word, true);
  }
  return text;
}

// Our words for an error of the command line found by CLI11, for the command `entry` (none when
// no command was given).
std::string ReasonFor(const CLI::ParseError& error, const CommandEntry* entry,
                      const std::vector<std::string>& extras) {
  // The order of these tests matters, as one command line can match several. A BadValue already
  // carries its full wording and is passed on unchanged.
  if (dynamic_cast<const BadValue*>(&error) != nullptr) {
    return error.what();
  }
  // An unknown option is named ahead of the other complaints, so that "--sise" is reported even
  // when no command was given. A bare "-" is not taken for an option.
  const auto option = std::find_if(extras.begin(), extras.end(), [](const std::string& word) {
    return word.size() > 1 && word[0] == '-';
  });
  if (option != extras.end()) {
    return entry != nullptr ? std::string(entry->name) + " has no option " + Quote(*option, true)
                            : "unknown option " + Quote(*option, true);
  }
  if (entry == nullptr) {
    return "no command given; the commands are " + CommandNames();
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    return std::string(entry->name) + " takes one " + entry->operand + "; not also " +
           Unexpected(extras);
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    return std::string(entry->name) + ": give " + entry->operand;
  }
  // CLI11 uses this one error type for too few and too many values, so the message text has to
  // tell them apart. The option's name is cut off first, so that the search sees only CLI11's own
  // words.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    return ErrorAfterName(error).find("missing") != std::string::npos
               ? OptionOf(error) + " needs a value"
               : OptionOf(error) + " is given more than once";
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    return "give --size or --parts, not both";
  }
  return error.what();
}

}  // namespace

// Reads a decimal number and looks up all the text after it as the unit. "1.25M" gives 1.25 ×
// 1048576 = 1310720; "1.44" has no unit, so 1.44 × 1024 = 1474.56 is floored to 1474. Zero is
// accepted here.
std::optional<std::uint64_t> ParsePartSize(const std::string& text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  double number = 0.0;
  // The fixed format takes no exponent: "1e3" stops after the 1 and then fails because "e3" is no
  // unit. from_chars does accept "inf" and "nan", hence the isfinite test.
  const auto [numberEnd, error] = std::from_chars(begin, end, number, std::chars_format::fixed);
  if (error != std::errc{} || !std::isfinite(number) || number < 0.0) {
    return std::nullopt;
  }
  struct Unit {
    const char* name;
    double bytes;
  };
  static constexpr double KI = 1024.0;
  static constexpr double K = 1000.0;
  static constexpr Unit UNITS[] = {
      {"", KI},
      {"B", 1.0},
      {"K", KI},
      {"KiB", KI},
      {"KB", K},
      {"M", KI * KI},
      {"MiB", KI * KI},
      {"MB", K * K},
      {"G", KI * KI * KI},
      {"GiB", KI * KI * KI},
      {"GB", K * K * K},
      {"T", KI * KI * KI * KI},
      {"TiB", KI * KI * KI * KI},
      {"TB", K * K * K * K},
  };
  // Nothing is trimmed, so "5 MB" is refused for the space before its unit.
  const std::string unitText(numberEnd, end);
  const Unit* const unit = std::find_if(std::begin(UNITS), std::end(UNITS), [&](const Unit& u) {
    return EqualsIgnoringCase(unitText, u.name);
  });
  if (unit == std::end(UNITS)) {
    return std::nullopt;
  }
  const double unitBytes = unit->bytes;
  const double bytes = std::floor(number * unitBytes);
  // The limit also has to precede the cast below, because converting a double too large for the
  // integer type is undefined. A product that overflowed to infinity is caught here too.
  if (bytes >= 9007199254740992.0) {  // 2^53: beyond any file, and no longer exact
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(bytes);
}

std::optional<int> ParsePartCount(const std::string& text) {
  int count = 0;
  const char* const end = text.data() + text.size();
  const auto [numberEnd, error] = std::from_chars(text.data(), end, count);
  // Requiring numberEnd to reach the end refuses trailing text such as "3x" or "2.5". A number too
  // large for int comes back as an error. Empty text fails on the error as well, before text[0] is
  // looked at.
  if (error != std::errc{} || numberEnd != end || count < 1 || text[0] == '+') {
    return std::nullopt;
  }
  return count;
}

std::optional<std::string> SuggestCommand(const std::string& word) {
  std::optional<std::string> best;
  // Starts one above the limit so that the strict comparison below admits distances 0 to 2. On a
  // tie the command listed first in the table stays.
  std::size_t bestDistance = MAX_SUGGESTION_DISTANCE + 1;
  for (const CommandEntry& command : Commands()) {
    const std::size_t distance = EditDistance(word, command.name);
    if (distance < bestDistance) {
      best = command.name;
      bestDistance = distance;
    }
  }
  return best;
}

std::optional<RecoveryShare> ParseRecovery(const std::string& text) {
  // The sign is removed before the number is read: "10%" becomes 10 with percent set, while a bare
  // "%" leaves no digits and is refused. The upper limit of 100 holds for percentages only.
  const bool percent = !text.empty() && text.back() == '%';
  const std::string digits = percent ? text.substr(0, text.size() - 1) : text;
  int value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [numberEnd, error] = std::from_chars(digits.data(), end, value);
  if (digits.empty() || error != std::errc{} || numberEnd != end || value < 0 ||
      (percent && value > 100)) {
    return std::nullopt;
  }
  return RecoveryShare{value, percent};
}

// Only hands the pair to the engine, so the command line and the engine share one rounding rule.
int RecoveryShare::CountFor(int partCount) const {
  return RecoveryPartsFor(RecoveryRequest{value, percent}, partCount);
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  // Done before CLI11 runs, since its own error would not offer a similar command. Without any
  // command word the parse goes on, so that "--help" and "--version" work alone.
  if (const std::optional<std::string> word = CommandWord(argc, argv);
      word && std::none_of(Commands().begin(), Commands().end(),
                           [&](const CommandEntry& command) { return *word == command.name; })) {
    const std::optional<std::string> suggestion = SuggestCommand(*word);
    return UsageFailure("unknown command " + Quote(*word, true) +
                            (suggestion ? "; did you mean " + Quote(*suggestion, true) + "?"
                                        : "; the commands are " + CommandNames()),
                        "");
  }

  // The options registered below write into this object during the parse, so it must outlive
  // app.parse.
  Arguments arguments;
  CLI::App app{
      "Kelvora cuts one file into a numbered part set (NAME.dlv, NAME.d01, ...) and puts such a "
      "set back together, byte for byte. It also joins sets of numbered pieces (NAME.001, ...) "
      "and GNU split's pieces (xaa, xab, ...).",
      PROGRAM_NAME};
  // CLI11 subcommands copy the formatter, help flag and fallthrough setting from their parent when
  // they are created, so these calls must stay ahead of the loop that adds the commands.
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "Show this help and exit");
  app.set_version_flag("-V,--version", std::string(PROGRAM_NAME) + " " + KELVORA_VERSION,
                       "Show the version and exit");
  app.require_subcommand(1);
  // Lets an option of the main program, such as --quiet, also stand after the command.
  app.fallthrough();
  app.footer(MAIN_FOOTER);
  app.add_flag("-q,--quiet", arguments.quiet,
               "Show no progress bar and no success message (errors are still shown)");
  for (const CommandEntry& entry : Commands()) {
    CLI::App* command = app.add_subcommand(entry.name, entry.summary);
    entry.addOptions(*command, arguments);
    // Replaces the main footer, which the subcommand would otherwise inherit.
    command->footer(HelpFooterOf(entry));
  }

  try {
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must come before the general one.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CLI11 prints the chosen subcommand's help here if there is one. Empty arguments with exit
    // status 0 mean there is nothing left to do.
    std::fputs(app.help().c_str(), stdout);
    return parsed;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return parsed;
  } catch (const CLI::ParseError& error) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const CommandEntry* entry = nullptr;
    // Words nobody took may be held by the main parser or by the subcommand, so both lists are
    // joined.
    std::vector<std::string> extras = app.remaining();
    if (!chosen.empty()) {
      entry = &*std::find_if(Commands().begin(), Commands().end(), [&](const CommandEntry& c) {
        return chosen.front()->get_name() == c.name;
      });
      const std::vector<std::string> own = chosen.front()->remaining();
      extras.insert(extras.end(), own.begin(), own.end());
    }
    return UsageFailure(ReasonFor(error, entry, extras), entry != nullptr ? entry->name : "");
  }

  // front() relies on require_subcommand(1): a parse without a command has already thrown.
  const CLI::App* chosen = app.get_subcommands().front();
  for (const CommandEntry& entry : Commands()) {
    if (chosen->get_name() == entry.name) {
      arguments.command = entry.command;
      // An empty string means that the options fit together; any other text is the usage error to
      // print.
      if (const std::string broken = entry.checkOptions(arguments); !broken.empty()) {
        return UsageFailure(broken, entry.name);
      }
    }
  }
  if (!arguments.paths.empty()) {
    arguments.path = arguments.paths.front();
  }
  parsed.arguments = arguments;
  return parsed;
}

}  // namespace kelvora::cli
